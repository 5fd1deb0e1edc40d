#include "src/common/spawn.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"
#include "src/common/unique_fd.hpp"

namespace velto {

namespace {

// Owns one of posix_spawn's setting records, made and undone by its pair of functions.
template <class T, int (*init)(T*), int (*destroy)(T*)>
class spawn_setting {
 public:
  spawn_setting() { init(&value_); }
  ~spawn_setting() { destroy(&value_); }
  spawn_setting(const spawn_setting&) = delete;
  spawn_setting& operator=(const spawn_setting&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};

using file_actions = spawn_setting<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                   posix_spawn_file_actions_destroy>;
using spawn_attributes = spawn_setting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Gives 0, or the error number of the first step that failed.
int prepare(posix_spawn_file_actions_t* actions, posix_spawnattr_t* attributes, child_streams streams) {
  if (streams == child_streams::null_device) {
    if (int e = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0)) return e;
  }
  if (streams == child_streams::null_device || streams == child_streams::output_to_null) {
    if (int e = posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0)) return e;
    if (int e = posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0)) return e;
  }
  // Libraries in this process (WebKit, GLib, drivers) may open descriptors without close-on-exec; none
  // of them is the child's business.
  if (int e = posix_spawn_file_actions_addclosefrom_np(actions, 3)) return e;

  // Ignored signals and the blocked mask survive exec: a program started with SIGPIPE ignored, or with
  // the mask of one of our worker threads, would behave unlike the same program started from a terminal.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (int e = posix_spawnattr_setsigdefault(attributes, &all)) return e;
  if (int e = posix_spawnattr_setsigmask(attributes, &none)) return e;
  return posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& a : texts) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Our environment with `added` in place of any entry of its name.
std::vector<std::string> environment_with(const environment_entry& added) {
  std::vector<std::string> out;
  const std::string prefix = added.name + "=";
  for (char** entry = environ; entry && *entry; ++entry)
    if (!std::string_view(*entry).starts_with(prefix)) out.emplace_back(*entry);
  out.push_back(prefix + added.value);
  return out;
}

// Gives 0 with `child` set, or the error number.
int spawn_with(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
               posix_spawnattr_t* attributes, pid_t& child,
               program_lookup lookup = program_lookup::search_path, char* const* envp = environ) {
  std::vector<char*> pointers = c_strings(argv);
  // The C library reports a failed exec (a missing program) here, not through the child's exit status.
  if (lookup == program_lookup::exact_path)
    return posix_spawn(&child, pointers[0], actions, attributes, pointers.data(), envp);
  return posix_spawnp(&child, pointers[0], actions, attributes, pointers.data(), envp);
}

struct capture_pipes {
  unique_fd out_read, out_write, err_read, err_write;
};

bool open_pipes(capture_pipes& p) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  p.out_read.reset(out[0]);
  p.out_write.reset(out[1]);
  p.err_read.reset(err[0]);
  p.err_write.reset(err[1]);
  return true;
}

// Reads both pipes until each reaches its end, keeping only standard output; false when the output
// reached the cap or the time ran out first, with the pipes still open.
bool drain(unique_fd& out, unique_fd& err, const capture_limits& limits, std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + limits.time_out;
  char buffer[65536];
  while (out.get() >= 0 || err.get() >= 0) {
    if (text.size() >= limits.max_bytes) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};  // -1 entries are ignored
    int ready = poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      unique_fd& end = i == 0 ? out : err;
      ssize_t n = read(end.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        end.reset();
      } else if (i == 0) {
        text.append(buffer, std::min(static_cast<std::size_t>(n), limits.max_bytes - text.size()));
      }
    }
  }
  return true;
}

// Makes the settings for a child with `streams`, then spawns it through `start`, which gives 0 or the
// error number.
template <class F>
std::expected<pid_t, std::string> spawn_prepared(child_streams streams, F&& start) {
  file_actions actions;
  spawn_attributes attributes;
  if (int failed = prepare(actions.get(), attributes.get(), streams))
    return std::unexpected(os_error_text(failed));
  pid_t child = -1;
  if (int failed = start(actions.get(), attributes.get(), child))
    return std::unexpected(os_error_text(failed));
  return child;
}

}  // namespace

std::expected<pid_t, std::string> spawn_program(const std::vector<std::string>& argv, child_streams streams,
                                                program_lookup lookup) {
  if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
  return spawn_prepared(
      streams, [&](posix_spawn_file_actions_t* actions, posix_spawnattr_t* attributes, pid_t& child) {
        return spawn_with(argv, actions, attributes, child, lookup);
      });
}

std::expected<pid_t, std::string> spawn_program_at(const std::string& path,
                                                   const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& environment,
                                                   child_streams streams) {
  if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
  std::vector<char*> args = c_strings(argv), env = c_strings(environment);
  return spawn_prepared(
      streams, [&](posix_spawn_file_actions_t* actions, posix_spawnattr_t* attributes, pid_t& child) {
        return posix_spawn(&child, path.c_str(), actions, attributes, args.data(), env.data());
      });
}

std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv, child_streams streams) {
  auto child = spawn_program(argv, streams);
  if (!child) return std::unexpected(child.error());
  int status = 0;
  while (waitpid(*child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  return status;
}

std::string run_capture(const std::string& program, const std::vector<std::string>& args,
                        const capture_limits& limits) {
  return run_capture(program, args, std::nullopt, limits).value_or("");
}

std::expected<std::string, std::string> run_capture(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    const std::optional<environment_entry>& added,
                                                    const capture_limits& limits) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment;
  if (added) environment = environment_with(*added);
  std::vector<char*> envp = c_strings(environment);
  capture_pipes pipes;
  if (!open_pipes(pipes)) return std::unexpected(os_error_text(errno));
  file_actions actions;
  spawn_attributes attributes;
  // The pipe ends are close-on-exec and above 2, so after dup2 the child holds only its three streams.
  int failed = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (!failed) failed = posix_spawn_file_actions_adddup2(actions.get(), pipes.out_write.get(), 1);
  if (!failed) failed = posix_spawn_file_actions_adddup2(actions.get(), pipes.err_write.get(), 2);
  if (!failed) failed = prepare(actions.get(), attributes.get(), child_streams::inherit);
  // A group of its own, so that what it started can be ended with it when it outstays its time.
  short flags = 0;
  if (!failed) failed = posix_spawnattr_getflags(attributes.get(), &flags);
  if (!failed) failed = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (!failed)
    failed = posix_spawnattr_setflags(attributes.get(), static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
  if (failed) return std::unexpected(os_error_text(failed));
  pid_t child = -1;
  if (int e = spawn_with(argv, actions.get(), attributes.get(), child, program_lookup::search_path,
                         added ? envp.data() : environ))
    return std::unexpected(os_error_text(e));
  // Our copies of the write ends must go, or the pipes never reach their end.
  pipes.out_write.reset();
  pipes.err_write.reset();
  std::string out;
  if (!drain(pipes.out_read, pipes.err_read, limits, out)) kill(-child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return lossy_utf8(out);
}

void reap_later(pid_t child) {
  // The child watch itself collects the exit status; nothing is left to do with it.
  g_child_watch_add(
      child, [](GPid, gint, gpointer) {}, nullptr);
}

}  // namespace velto
