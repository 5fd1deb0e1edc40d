#include "src/terminal/pty_spawner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "src/common/os_error.hpp"

extern char** environ;

namespace velto::terminal {

namespace {

// A descriptor at 0 to 2 (when one of our standard streams was closed) would be overwritten by the
// child's own streams; moving it up keeps it apart.
bool move_above_stdio(unique_fd& fd) {
  if (fd.get() > 2) return true;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

bool is_executable_file(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// As the shell would find it; decided before fork, where PATH lookup cannot be done safely.
std::expected<std::string, int> resolve_program(const std::string& program) {
  if (program.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  if (program.empty()) return std::unexpected(ENOENT);
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/bin:/usr/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::unexpected(ENOENT);
    dirs.remove_prefix(colon + 1);
  }
}

std::vector<std::string> child_environment(const command_description& command) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : command.environment) replaced = replaced || key == name;
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [key, value] : command.environment) out.push_back(key + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Everything the child needs, made before fork: after it only async-signal-safe calls are allowed.
struct child_plan {
  std::string program;
  std::vector<std::string> argv_texts, env_texts;
  std::vector<char*> argv, envp;
  const char* cwd = nullptr;
  int slave = -1;
  int report = -1;  // the error pipe's write end
  int open_max = 1024;
  struct sigaction default_action {};
};

[[noreturn]] void child_fails(int report) {
  int error_number = errno;
  while (write(report, &error_number, sizeof error_number) < 0 && errno == EINTR) {
  }
  _exit(127);
}

void close_from(int first, int last, int open_max) {
  if (first > last) return;
  if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  for (int fd = first; fd <= last && fd < open_max; ++fd) close(fd);
}

[[noreturn]] void run_child(const child_plan& plan) {
  if (setsid() < 0) child_fails(plan.report);
  if (ioctl(plan.slave, TIOCSCTTY, 0) < 0) child_fails(plan.report);
  for (int stream = 0; stream <= 2; ++stream)
    if (dup2(plan.slave, stream) < 0) child_fails(plan.report);
  // The slave itself and anything a library of ours left open go; the report pipe closes at exec.
  close_from(3, plan.report - 1, plan.open_max);
  close_from(plan.report + 1, INT_MAX, plan.open_max);
  // Ignored signals and the blocked mask would survive exec and make the shell unlike one started
  // from a terminal.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &plan.default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.cwd && chdir(plan.cwd) < 0) child_fails(plan.report);
  execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  child_fails(plan.report);
}

// The child's error number, or 0 once its exec closed the pipe.
int read_report(int fd) {
  int error_number = 0;
  ssize_t n;
  while ((n = read(fd, &error_number, sizeof error_number)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof error_number) ? error_number : 0;
}

void wait_for(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<pty_pair, std::string> open_pty(terminal_size size) {
  pty_pair pair;
  pair.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master) return failed(errno);
  if (grantpt(pair.master.get()) != 0 || unlockpt(pair.master.get()) != 0) return failed(errno);
  char name[128];
  if (int e = ptsname_r(pair.master.get(), name, sizeof name)) return failed(e);
  pair.slave.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave) return failed(errno);
  if (!move_above_stdio(pair.master) || !move_above_stdio(pair.slave)) return failed(errno);
  if (auto sized = resize_pty(pair.master.get(), size); !sized) return std::unexpected(sized.error());
  return pair;
}

std::expected<void, std::string> resize_pty(int master, terminal_size size) {
  winsize w{};
  w.ws_row = size.rows;
  w.ws_col = size.cols;
  if (ioctl(master, TIOCSWINSZ, &w) != 0) return failed(errno);
  return {};
}

std::expected<pid_t, std::string> spawn_on_pty(const command_description& command, int slave) {
  auto program = resolve_program(command.program);
  if (!program) return failed(program.error());
  child_plan plan;
  plan.program = *program;
  plan.argv_texts.push_back(command.program);
  plan.argv_texts.insert(plan.argv_texts.end(), command.args.begin(), command.args.end());
  plan.env_texts = child_environment(command);
  plan.argv = pointers(plan.argv_texts);
  plan.envp = pointers(plan.env_texts);
  if (command.cwd) plan.cwd = command.cwd->c_str();
  plan.slave = slave;
  plan.default_action.sa_handler = SIG_DFL;
  sigemptyset(&plan.default_action.sa_mask);
  if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    plan.open_max = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return failed(errno);
  unique_fd report_read(ends[0]), report_write(ends[1]);
  if (!move_above_stdio(report_write)) return failed(errno);
  plan.report = report_write.get();

  pid_t child = fork();
  if (child < 0) return failed(errno);
  if (child == 0) run_child(plan);
  report_write.reset();
  if (int error_number = read_report(report_read.get())) {
    wait_for(child);
    return failed(error_number);
  }
  return child;
}

void kill_child(pid_t child) {
  if (kill(child, SIGHUP) == 0) {
    const timespec step{0, 10'000'000};
    for (int waited = 0; waited < 20; ++waited) {
      pid_t r = waitpid(child, nullptr, WNOHANG);
      if (r == child || (r < 0 && errno != EINTR)) return;
      nanosleep(&step, nullptr);
    }
  }
  kill(child, SIGKILL);
  wait_for(child);
}

std::expected<unique_fd, std::string> duplicate(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return failed(errno);
  return unique_fd(copy);
}

}  // namespace velto::terminal
