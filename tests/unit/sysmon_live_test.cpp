// The reader on this machine's own /proc and /sys: invariants only, since CI machines differ
// (no GPU, no sensors, any set of interfaces, running as root).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/panel.hpp"
#include "src/common/spawn.hpp"
#include "src/system_monitor/commands.hpp"

namespace {

namespace sm = velto::system_monitor;
using nlohmann::json;

std::uint64_t lo_total(const json& snapshot, const char* member) {
  for (const json& n : snapshot.at("networks"))
    if (n.at("name") == "lo") return n.at(member).get<std::uint64_t>();
  ADD_FAILURE() << "no lo interface";
  return 0;
}

// Sends `bytes` through a loopback TCP connection and waits until they have all arrived.
void push_through_loopback(std::size_t bytes) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::size_t received = 0;
  std::thread reader([&] {
    int peer = accept(server, nullptr, nullptr);
    std::vector<char> buffer(64 * 1024);
    for (ssize_t got; peer >= 0 && (got = read(peer, buffer.data(), buffer.size())) > 0;) received += got;
    if (peer >= 0) close(peer);
  });
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<char> data(bytes, 'x');
  for (std::size_t sent = 0; sent < bytes;) {
    ssize_t n = write(client, data.data() + sent, bytes - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  close(client);
  reader.join();
  close(server);
  EXPECT_EQ(received, bytes);
}

TEST(sysmon_live, this_machine_keeps_the_invariants) {
  sm::monitor_state state = sm::make_monitor_state();
  auto first = sm::sysmon_snapshot(velto::compiled_panel_url, state);
  ASSERT_TRUE(first) << first.error();
  const json& s = *first;

  EXPECT_LE(s.at("/memory/used"_json_pointer), s.at("/memory/total"_json_pointer));
  EXPECT_GT(s.at("/memory/total"_json_pointer), 0);
  EXPECT_LE(s.at("/memory/swap_used"_json_pointer), s.at("/memory/swap_total"_json_pointer));
  EXPECT_EQ(s.at("/cpu/logical"_json_pointer), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(s.at("/cpu/cores"_json_pointer).size(), s.at("/cpu/logical"_json_pointer));
  EXPECT_TRUE(s.at("/cpu/mhz"_json_pointer).is_number_unsigned());
  for (const json& core : s.at("/cpu/cores"_json_pointer)) {
    if (!core.at("usage").is_null()) {
      EXPECT_LE(core.at("usage").get<double>(), 100.0);
    }
  }
  EXPECT_EQ(s.at("load").size(), 3u);
  EXPECT_GT(s.at("processes"), 0);
  EXPECT_GT(s.at("/os/boot"_json_pointer), 0);
  EXPECT_TRUE(s.at("/os/long"_json_pointer).get<std::string>().starts_with("Linux "));
  for (const json& d : s.at("disks")) {
    EXPECT_TRUE(d.at("name").get<std::string>().starts_with("/dev/")) << d;
    EXPECT_LE(d.at("free"), d.at("total")) << d;
  }
  for (const json& t : s.at("temps")) EXPECT_TRUE(t.at("label").is_string());
  // The process table is taken at creation and the snapshot leaves it alone.
  EXPECT_EQ(
      s.at("processes").get<std::uint64_t>(),
      state.record.with_lock([](sm::monitor_record& m) { return m.system.processes().size(); }).value());

  const std::uint64_t rx_before = lo_total(s, "rx_total");
  constexpr std::size_t pushed = 1 << 20;
  push_through_loopback(pushed);
  auto second = sm::sysmon_snapshot(velto::compiled_panel_url, state);
  ASSERT_TRUE(second);
  EXPECT_GE(lo_total(*second, "rx_total"), rx_before + pushed);
  EXPECT_GT(lo_total(*second, "rx_per_s"), 0u);
}

// The record of `pid` in a fresh process list; null when it is not listed.
json record_of(sm::monitor_state& state, pid_t pid) {
  auto reply = sm::sysmon_processes(velto::compiled_panel_url, state);
  EXPECT_TRUE(reply) << reply.error();
  if (!reply) return nullptr;
  for (const json& p : reply->at("processes"))
    if (p.at("pid") == pid) return p;
  return nullptr;
}

// The fields of /proc/PID/stat from the state on (empty once the process is gone).
std::vector<std::uint64_t> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint64_t> fields;
  auto close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  while (rest >> field) fields.push_back(std::strtoull(field.c_str(), nullptr, 10));  // the state reads 0
  return fields;
}

// utime + stime of a process, in clock ticks (0 once it is gone).
std::uint64_t cpu_ticks_of(pid_t pid) {
  auto f = stat_fields(pid);
  return f.size() > 12 ? f[11] + f[12] : 0;
}

// Clock ticks since boot, the unit of a process's start time.
std::uint64_t boot_ticks_now() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const auto hz = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  return static_cast<std::uint64_t>(now.tv_sec) * hz +
         static_cast<std::uint64_t>(now.tv_nsec) * hz / 1000000000;
}

// `sleep SECONDS` started under the given pid (clone3 with set_tid: root only); -1 when the kernel
// refuses. Returns once the child has exec'd, so it is listed under its new command line.
pid_t sleep_under_pid(pid_t pid, const char* seconds) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(&pid);
  args.set_tid_size = 1;
  const long child = syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    execlp("sleep", "sleep", seconds, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char byte;
  if (child > 0)
    while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }  // the end of the pipe is the exec
  close(ready[0]);
  return child > 0 ? static_cast<pid_t>(child) : -1;
}

void end_child(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The reader keeps each process's files open between refreshes: a pid given to a new process must show
// that process, not the ended one, and the figures must be read anew each time.
TEST(sysmon_live, a_reused_pid_is_listed_as_its_new_process) {
  auto first = velto::spawn_program({"sleep", "30"}, velto::child_streams::null_device);
  ASSERT_TRUE(first) << first.error();
  const pid_t pid = *first;
  sm::monitor_state state = sm::make_monitor_state();
  const json before = record_of(state, pid);
  ASSERT_TRUE(before.is_object());
  EXPECT_EQ(before.at("cmd"), "sleep 30");

  const auto first_fields = stat_fields(pid);
  ASSERT_GT(first_fields.size(), 19u);
  end_child(pid);
  // The new process must start at a later tick than the first.
  while (boot_ticks_now() <= first_fields[19]) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const pid_t second = sleep_under_pid(pid, "31");
  if (second < 0) GTEST_SKIP() << "the kernel gives no chosen pid here: " << std::strerror(errno);
  ASSERT_EQ(second, pid);
  const json after = record_of(state, pid);
  end_child(second);
  ASSERT_TRUE(after.is_object()) << "the new process under a reused pid is missing";
  EXPECT_EQ(after.at("cmd"), "sleep 31");
  EXPECT_GE(after.at("start"), before.at("start"));
}

TEST(sysmon_live, a_busy_process_shows_its_use_at_every_refresh) {
  auto busy = velto::spawn_program({"sh", "-c", "while :; do :; done"}, velto::child_streams::null_device);
  ASSERT_TRUE(busy) << busy.error();
  sm::monitor_state state = sm::make_monitor_state();
  std::uint64_t seen = cpu_ticks_of(*busy);  // at least what the last refresh read
  for (int refresh = 0; refresh < 3; ++refresh) {
    // Waits until the child has spent processor time since the last refresh read it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cpu_ticks_of(*busy) <= seen && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const json record = record_of(state, *busy);
    seen = cpu_ticks_of(*busy);
    ASSERT_TRUE(record.is_object());
    EXPECT_GT(record.at("cpu").get<double>(), 0.0) << "refresh " << refresh;
  }
  end_child(*busy);
}

}  // namespace
