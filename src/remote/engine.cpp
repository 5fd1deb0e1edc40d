#include "src/remote/engine.hpp"

#include <sys/stat.h>

#include <chrono>

#include "src/common/spawn.hpp"

namespace velto::remote {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Searching from the end: the engine may log before and after its answer.
std::string_view last_object_line(std::string_view output) {
  while (!output.empty()) {
    std::size_t start = output.rfind('\n');
    std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
    output = start == std::string_view::npos ? std::string_view() : output.substr(0, start);
    line = trim(line);
    if (line.starts_with('{')) return line;
  }
  return "{}";
}

}  // namespace

std::vector<std::filesystem::path> engine_candidates() {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && self.has_parent_path()) out.push_back(self.parent_path() / "engine" / "veltoremotedesktop");
  out.emplace_back("/opt/velto-remote-desktop/veltoremotedesktop");
  out.emplace_back("/usr/bin/veltoremotedesktop");
  return out;
}

std::optional<std::filesystem::path> locate_engine(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> run_engine(const std::filesystem::path& engine,
                                                   const std::string& argument) {
  // The engine finds its own files through APPDIR. It runs on a worker, not the main loop, and is waited
  // for however long it takes; only its output is capped.
  auto output =
      run_capture(engine.string(), {argument}, environment_entry{"APPDIR", engine.parent_path().string()},
                  capture_limits{.time_out = std::chrono::hours(24 * 365)});
  if (!output) return output;
  return std::string(trim(*output));
}

nlohmann::json engine_info(std::string_view output) {
  nlohmann::json info = nlohmann::json::parse(last_object_line(output), nullptr, false);
  if (!info.is_object()) info = nlohmann::json::object();
  info["installed"] = true;
  auto service = info.find("service");
  if (service == info.end() || *service != true) info["id"] = nullptr;
  return info;
}

}  // namespace velto::remote
