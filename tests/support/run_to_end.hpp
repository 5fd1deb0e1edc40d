// Runs a program to its end with some environment changes and gives back its standard output, standard
// error and exit status; killed (our own child) if it outlives `limit`.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace velto::test {

struct finished_run {
  int exit_code = -1;  // -1 when it did not exit by itself
  std::string out;
  std::string err;
  std::chrono::milliseconds took{};
};

// `program` is run with `args` as its whole argument list (the program name first, which need not be
// `program`). `set` holds NAME=VALUE entries; `unset` names to remove.
inline finished_run run_to_end(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& set = {},
                               const std::vector<std::string>& unset = {},
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  finished_run result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
  auto started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (const auto& name : unset) unsetenv(name.c_str());
    for (const auto& entry : set) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open_streams = 2;
  auto deadline = started + limit;
  while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  if (open_streams > 0) kill(pid, SIGKILL);  // our own child, past its time
  waitpid(pid, &status, 0);
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  result.took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace velto::test
