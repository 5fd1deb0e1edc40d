#include "src/common/spawn.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "src/common/os_error.hpp"

namespace velto {

namespace {

class file_actions {
 public:
  file_actions() { posix_spawn_file_actions_init(&actions_); }
  ~file_actions() { posix_spawn_file_actions_destroy(&actions_); }
  file_actions(const file_actions&) = delete;
  file_actions& operator=(const file_actions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class spawn_attributes {
 public:
  spawn_attributes() { posix_spawnattr_init(&attributes_); }
  ~spawn_attributes() { posix_spawnattr_destroy(&attributes_); }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Gives 0, or the error number of the first step that failed.
int prepare(posix_spawn_file_actions_t* actions, posix_spawnattr_t* attributes, child_streams streams) {
  if (streams == child_streams::null_device) {
    if (int e = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0)) return e;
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

}  // namespace

std::expected<pid_t, std::string> spawn_program(const std::vector<std::string>& argv, child_streams streams) {
  if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);

  file_actions actions;
  spawn_attributes attributes;
  if (int failed = prepare(actions.get(), attributes.get(), streams))
    return std::unexpected(os_error_text(failed));

  pid_t child = -1;
  // The C library reports a failed exec (a missing program) here, not through the child's exit status.
  int failed = posix_spawnp(&child, pointers[0], actions.get(), attributes.get(), pointers.data(), environ);
  if (failed != 0) return std::unexpected(os_error_text(failed));
  return child;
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

void reap_later(pid_t child) {
  // The child watch itself collects the exit status; nothing is left to do with it.
  g_child_watch_add(
      child, [](GPid, gint, gpointer) {}, nullptr);
}

}  // namespace velto
