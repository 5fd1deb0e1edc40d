#include "src/common/spawn.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using velto::child_streams;

std::string status_line(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return line.substr(key.size());
  return "?";
}

// Every descriptor of the child and what it points at.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> out;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code gone;  // our own listing's descriptor is closed by the time it is read
    fs::path target = fs::read_symlink(entry.path(), gone);
    if (!gone) out[std::stoi(entry.path().filename().string())] = target.string();
  }
  return out;
}

// The standard signals 1 to 31 of a mask in /proc/PID/status. The C library keeps its own two
// real-time signals ignored in the child, which no program of ours depends on.
std::uint64_t standard_signals(const std::string& mask) {
  return std::stoull(mask, nullptr, 16) & 0x7FFFFFFFu;
}

// A child still starting up may hold a file of its own for a moment (sleep opens its locale files):
// look again until its descriptors are the expected ones, for a few seconds at most.
std::map<int, std::string> settled_descriptors(pid_t pid, const std::map<int, std::string>& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::map<int, std::string> seen = descriptors(pid);
  while (seen != expected && std::chrono::steady_clock::now() < deadline) {
    usleep(10'000);
    seen = descriptors(pid);
  }
  return seen;
}

void end_child(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(spawn, start_errors_name_the_system_error) {
  EXPECT_EQ(velto::spawn_program({"velto-no-such-program"}, child_streams::null_device).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(velto::run_and_wait({"velto-no-such-program", "-x"}, child_streams::inherit).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(velto::spawn_program({}, child_streams::inherit).error(), "Invalid argument (os error 22)");
  const fs::path plain = fs::temp_directory_path() / ("spawn-plain-" + std::to_string(getpid()));
  std::ofstream(plain) << "#!/bin/sh\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(velto::spawn_program({plain.string()}, child_streams::inherit).error(),
            "Permission denied (os error 13)");
  fs::remove(plain);
}

// A program named by its path is that file: a name without "/" is not looked up on PATH.
TEST(spawn, an_exact_path_is_never_searched_for) {
  EXPECT_EQ(
      velto::spawn_program({"true"}, child_streams::null_device, velto::program_lookup::exact_path).error(),
      "No such file or directory (os error 2)");
  auto found = velto::run_and_wait({"true"}, child_streams::null_device);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, 0);
  auto exact =
      velto::spawn_program({"/bin/true"}, child_streams::null_device, velto::program_lookup::exact_path);
  ASSERT_TRUE(exact) << exact.error();
  int status = -1;
  EXPECT_EQ(waitpid(*exact, &status, 0), *exact);
  EXPECT_EQ(status, 0);
}

// What the shell's process may hold at the time (a descriptor without close-on-exec, an ignored
// SIGPIPE, a blocked signal) does not reach the child.
TEST(spawn, the_child_gets_only_its_standard_streams_and_default_signals) {
  const int leaked = open("/dev/zero", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 3);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  auto quiet = velto::spawn_program({"sleep", "30"}, child_streams::null_device);
  auto loud = velto::spawn_program({"sleep", "30"}, child_streams::inherit);
  auto listening = velto::spawn_program({"sleep", "30"}, child_streams::output_to_null);

  sigaction(SIGPIPE, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(quiet) << quiet.error();
  ASSERT_TRUE(loud) << loud.error();
  ASSERT_TRUE(listening) << listening.error();

  const std::map<int, std::string> all_null{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  EXPECT_EQ(settled_descriptors(*quiet, all_null), all_null);
  const std::map<int, std::string> ours = descriptors(getpid());
  std::map<int, std::string> inherited;
  for (int fd : {0, 1, 2})
    if (ours.contains(fd)) inherited[fd] = ours.at(fd);
  EXPECT_EQ(settled_descriptors(*loud, inherited), inherited);
  inherited[1] = inherited[2] = "/dev/null";
  EXPECT_EQ(settled_descriptors(*listening, inherited), inherited);
  for (pid_t child : {*quiet, *loud, *listening}) {
    EXPECT_EQ(standard_signals(status_line(child, "SigIgn:\t")), 0u);
    EXPECT_EQ(standard_signals(status_line(child, "SigBlk:\t")), 0u);
    end_child(child);
  }
  close(leaked);
}

TEST(spawn, run_and_wait_gives_the_wait_status) {
  auto exited = velto::run_and_wait({"sh", "-c", "exit 3"}, child_streams::null_device);
  ASSERT_TRUE(exited) << exited.error();
  EXPECT_TRUE(WIFEXITED(*exited));
  EXPECT_EQ(WEXITSTATUS(*exited), 3);
  auto signalled = velto::run_and_wait({"sh", "-c", "kill -TERM $$"}, child_streams::null_device);
  ASSERT_TRUE(signalled);
  EXPECT_TRUE(WIFSIGNALED(*signalled));
  // An argument list, not a shell line: the blank and the quote reach the program as they are.
  auto literal = velto::run_and_wait({"sh", "-c", "[ \"$0\" = \"a b'c\" ]", "a b'c"}, child_streams::inherit);
  ASSERT_TRUE(literal);
  EXPECT_EQ(*literal, 0);
}

// A child nobody waits for is collected by the main loop: no zombie stays behind.
TEST(spawn, reap_later_leaves_no_zombie) {
  auto child = velto::spawn_program({"true"}, child_streams::null_device);
  ASSERT_TRUE(child) << child.error();
  velto::reap_later(*child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool reaped = false;
  while (!reaped && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    siginfo_t info{};
    // WNOWAIT: look without collecting it ourselves, which would prove nothing.
    reaped =
        waitid(P_PID, static_cast<id_t>(*child), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    if (!reaped) g_usleep(1000);
  }
  EXPECT_TRUE(reaped);
}

// Either stream filling its pipe while we wait on the other would stall the child for good.
TEST(run_capture, reads_both_streams_at_once) {
  const std::string script =
      "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero | tr '\\0' a; "
      "head -c 1048576 /dev/zero >&2";
  const std::string out = velto::run_capture("sh", {"-c", script});
  EXPECT_EQ(out.size(), 1048576u);
  EXPECT_EQ(out.find_first_not_of('a'), std::string::npos);
}

TEST(run_capture, gives_standard_output_as_text_whatever_happens) {
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"missing program", "velto-no-such-program", {}, ""},
      {"invalid bytes", "printf", {"\\377 ok \\342\\202"}, "\uFFFD ok \uFFFD"},
      {"status and error ignored", "sh", {"-c", "echo out; echo err >&2; exit 3"}, "out\n"},
      {"arguments as given", "sh", {"-c", "printf '%s|' \"$0\" \"$1\"", "a b", "c'd"}, "a b|c'd|"},
      {"input is /dev/null", "readlink", {"/proc/self/fd/0"}, "/dev/null\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(velto::run_capture(c.program, c.args), c.expected) << c.what;
}

// A program whose child keeps the output open after it ended, and one that never stops writing: both
// give what was read by the time-out or the cap, and leave nothing of theirs running.
TEST(run_capture, ends_at_the_time_out_or_the_cap_with_what_was_read) {
  const fs::path folder = fs::temp_directory_path() / ("velto-capture-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string pid_file = (folder / "grandchild").string();
  const auto started = std::chrono::steady_clock::now();
  const std::string held =
      velto::run_capture("sh", {"-c", "echo before; sleep 600 & echo $! > " + pid_file + "; exit 0"},
                         {.max_bytes = 1024, .time_out = std::chrono::milliseconds(1000)});
  EXPECT_EQ(held, "before\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  std::ifstream grandchild_file(pid_file);
  pid_t grandchild = 0;
  grandchild_file >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Ended with its group; it is not our child, so only its disappearance can be seen.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = kill(grandchild, 0) != 0 || status_line(grandchild, "State:\t").starts_with("Z");
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
  fs::remove_all(folder);

  const std::string endless = velto::run_capture("yes", {});
  EXPECT_EQ(endless.size(), velto::capture_limits{}.max_bytes);
  EXPECT_EQ(endless.substr(0, 4), "y\ny\n");
}

}  // namespace
