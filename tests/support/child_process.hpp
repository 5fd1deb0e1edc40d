// Children of the test process: a real process to act on, and a forked copy of the test for what holds
// for a whole process (a resource limit, an exit).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expected>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/common/spawn.hpp"

namespace velto::test {

// A `sleep 30` of our own, killed and reaped when it goes, so a failed assertion leaves nothing behind.
class sleeping_child {
 public:
  sleeping_child() : pid_(spawn_program({"sleep", "30"}, child_streams::null_device)) {}
  ~sleeping_child() {
    if (!pid_) return;
    kill(*pid_, SIGKILL);
    waitpid(*pid_, nullptr, 0);
  }
  sleeping_child(const sleeping_child&) = delete;
  sleeping_child& operator=(const sleeping_child&) = delete;

  // The pid, or the error text of the failed start.
  const std::expected<pid_t, std::string>& started() const { return pid_; }
  pid_t pid() const { return *pid_; }

 private:
  std::expected<pid_t, std::string> pid_;
};

// The state letter of a process ('S', 'Z', ...) from its stat line, '\0' once it is gone.
inline char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

// Processes that programs of the test started and reported by pid. They are not the test's children, so
// they are killed, not reaped, when this goes; a pid that no longer runs `program` is left alone.
class reported_processes {
 public:
  explicit reported_processes(std::string program) : program_(std::move(program)) {}
  ~reported_processes() {
    for (pid_t pid : pids_) {
      std::string name;
      std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
      if (name == program_) kill(pid, SIGKILL);
    }
  }
  reported_processes(const reported_processes&) = delete;
  reported_processes& operator=(const reported_processes&) = delete;
  void add(pid_t pid) { pids_.push_back(pid); }

 private:
  std::string program_;
  std::vector<pid_t> pids_;
};

// Runs `body` in a forked child that exits with 0 when it gives true, else 1, and waits for it. The
// wait status, or -1 when the child could not be made or waited for.
template <class F>
int wait_status_of_child(F&& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

inline bool exited_with_zero(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For a child: writes beyond `bytes` then fail with EFBIG instead of ending it with SIGXFSZ.
inline void limit_file_size(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace velto::test
