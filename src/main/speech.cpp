#include "src/main/speech.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <span>
#include <vector>

#include "src/common/os_error.hpp"
#include "src/common/spawn.hpp"

extern char** environ;

namespace velto {

speech_cache speech_availability;

namespace {

constexpr std::string_view no_backend = "no tts backend";
constexpr std::size_t kept_scalars = 400;

// Looks a program up the way execvp does: the first entry of the search path that holds an executable
// regular file; an empty entry is the current directory. The error is the errno execvp would give.
std::expected<std::string, int> find_program(std::string_view name, std::string_view search_path) {
  int error = ENOENT;
  std::size_t from = 0;
  for (;;) {
    std::size_t end = search_path.find(':', from);
    std::string_view dir = search_path.substr(from, end == std::string_view::npos ? end : end - from);
    std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, name);
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (end == std::string_view::npos) return std::unexpected(error);
    from = end + 1;
  }
}

// The children get our environment with PATH set to the searched path, so that `which` looks where we do.
std::vector<std::string> child_environment(std::string_view search_path) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (strncmp(*entry, "PATH=", 5) != 0) out.emplace_back(*entry);
  out.push_back(fmt::format("PATH={}", search_path));
  return out;
}

enum class output { inherited, discarded };

// Speech looks programs up on the search path it is given, and keeps standard input inherited; the
// shared helper closes every descriptor above the standard three and resets the signals.
std::expected<pid_t, std::string> start_program(std::string_view name, std::span<const std::string> args,
                                                std::string_view search_path, output out) {
  auto path = find_program(name, search_path);
  if (!path) return std::unexpected(os_error_text(path.error()));
  std::vector<std::string> argv{std::string(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_program_at(*path, argv, child_environment(search_path),
                          out == output::discarded ? child_streams::output_to_null : child_streams::inherit);
}

// The exit status; none when the child could not be waited for or was ended by a signal.
std::optional<int> wait_for_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Whether it starts or what it returns does not matter: speech is silenced or there was none.
void stop_speech(std::string_view program, std::string_view search_path) {
  const std::string args[] = {"-C"};
  if (auto pid = start_program(program, args, search_path, output::inherited)) wait_for_exit(*pid);
}

// The first `count` scalars of well-formed UTF-8: count the bytes that start a sequence.
std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when nothing is left once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) return false;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(c)) return false;
    i += length;
  }
  return true;
}

// spd-say's rate step, -100 to 100. In single precision, as the rate is read: near a half the f32
// product decides the rounding. Clamped before the narrowing, which must not see a value out of range.
int rate_step(std::optional<double> rate) {
  auto r = static_cast<float>(std::clamp(rate.value_or(1.0), 0.1, 2.0));
  float step = std::round((r - 1.0f) * 100.0f);
  return std::clamp(static_cast<int>(step), -100, 100);
}

}  // namespace

std::string current_search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  std::size_t size = confstr(_CS_PATH, nullptr, 0);
  std::string fallback(size, '\0');
  if (size > 0) confstr(_CS_PATH, fallback.data(), size);
  if (!fallback.empty()) fallback.pop_back();  // confstr counts the terminating NUL
  return fallback;
}

std::optional<std::string> speech_program(std::string_view search_path) {
  const std::string args[] = {"spd-say"};
  auto pid = start_program("which", args, search_path, output::discarded);
  if (!pid || wait_for_exit(*pid) != 0) return std::nullopt;
  return "spd-say";
}

fw::reply tts_available(std::string_view search_path, speech_cache& cache) {
  if (!cache.speech_probed) {
    cache.speech_available = speech_program(search_path).has_value();
    cache.speech_probed = true;
  }
  return cache.speech_available;
}

fw::reply tts_speak(std::string_view search_path, const std::string& text,
                    const std::optional<std::string>& lang, std::optional<double> rate) {
  // The probe comes first, so a page without speech learns it even from an empty text.
  auto program = speech_program(search_path);
  if (!program) return std::unexpected(std::string(no_backend));
  std::string_view kept = first_scalars(text, kept_scalars);
  if (is_blank(kept)) return nullptr;
  stop_speech(*program, search_path);

  std::vector<std::string> args{"-r", fmt::format("{}", rate_step(rate))};
  if (lang) {
    args.emplace_back("-l");
    args.push_back(lang->substr(0, lang->find_first_of("-_")));
  }
  // Without "--" a text such as "-w hello" would be taken for options.
  args.emplace_back("--");
  args.emplace_back(kept);
  auto pid = start_program(*program, args, search_path, output::discarded);
  if (!pid) return std::unexpected(pid.error());
  // Not waited for: it speaks on after the call. The main loop reaps it when it ends.
  reap_later(*pid);
  return nullptr;
}

fw::reply tts_stop(std::string_view search_path) {
  if (auto program = speech_program(search_path)) stop_speech(*program, search_path);
  return nullptr;
}

}  // namespace velto
