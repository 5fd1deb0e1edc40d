#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/panel.hpp"
#include "src/common/spawn.hpp"
#include "src/system_monitor/commands.hpp"
#include "tests/support/child_process.hpp"
#include "tests/unit/sysmon_fake_machine.hpp"

namespace {

namespace sm = velto::system_monitor;
using nlohmann::json;
using sysmon_test::fake_machine;
using sysmon_test::fake_process;

constexpr std::string_view panel = velto::compiled_panel_url;

std::string processors(int count) {
  std::string text = "cpu 0 0 0 0 0 0 0 0\n";
  for (int i = 0; i < count; ++i) text += "cpu" + std::to_string(i) + " 0 0 0 0 0 0 0 0\n";
  return text + "btime 1700000000\n";
}

// The process list by pid; fails the test when the command fails.
std::map<std::uint64_t, json> by_pid(const fw::reply& reply) {
  std::map<std::uint64_t, json> out;
  EXPECT_TRUE(reply) << reply.error();
  if (!reply) return out;
  for (const json& p : reply->at("processes")) out[p.at("pid").get<std::uint64_t>()] = p;
  return out;
}

std::map<std::uint64_t, json> list(sm::monitor_state& state) {
  return by_pid(sm::sysmon_processes(panel, state));
}

class sysmon_processes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's tick counts are written for the kernel's fixed 100 ticks per second.
    ASSERT_EQ(sysconf(_SC_CLK_TCK), 100);
  }
};

// One record in full: every member, its type and the byte order of the names. Between the two
// refreshes 0.5 s pass, the process spends 25 ticks and reads 8192 bytes.
TEST_F(sysmon_processes, a_record_carries_every_figure) {
  fake_machine m;
  m.write("proc/stat", processors(8));
  m.write("etc/passwd", "root:x:0:0::/root:/bin/sh\nava:x:1000:1000::/home/ava:/bin/sh\n");
  fake_process worker{.pid = 300,
                      .comm = "worker",
                      .state = 'R',
                      .utime = 30,
                      .stime = 20,
                      .start_ticks = 500,
                      .vsize = 4096000,
                      .rss_pages = 300,
                      .exe = "/usr/bin/worker",
                      .cmdline = std::string("worker\0--fast\0", 14),
                      .uid = 1000,
                      .io = std::pair{4096, 512}};
  m.write_process(worker);
  sm::monitor_state state = sm::make_monitor_state(m.config());
  worker.utime = 55;
  worker.io = std::pair{4096 + 8192, 512};
  m.write_process(worker);
  m.advance_ns(500'000'000);

  auto reply = sm::sysmon_processes(panel, state);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->at("self"), m.self);
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // 25 ticks in 0.5 s is half a processor: 50 % of one, 6.25 % of eight.
  const std::string expected =
      R"({"cmd":"worker --fast","cpu":6.25,"exe":"/usr/bin/worker","mem":)" + std::to_string(300 * page) +
      R"(,"name":"worker","pid":300,"ppid":1,"read":8192,"run":995,)"
      R"("start":1700000005,"status":"running","user":"ava","vmem":4096000,"written":0})";
  EXPECT_EQ(by_pid(reply).at(300).dump(), expected);
}

TEST_F(sysmon_processes, cpu_is_shared_out_over_the_processors) {
  const struct {
    int processors;
    std::uint64_t ticks;
    json cpu;
  } cases[] = {
      {8, 25, 6.25},                   // half of one processor
      {1, 25, 50.0},   {0, 25, 50.0},  // no processor listed: divided by 1
      {2, 300, 300.0},                 // three processors' worth on paper stays as it is
      {4, 0, 0.0},
  };
  for (const auto& c : cases) {
    fake_machine m;
    m.write("proc/stat", c.processors == 0 ? "btime 1700000000\n" : processors(c.processors));
    fake_process p{.pid = 300};
    m.write_process(p);
    sm::monitor_state state = sm::make_monitor_state(m.config());
    p.utime += c.ticks;
    m.write_process(p);
    m.advance_ns(500'000'000);
    EXPECT_EQ(list(state).at(300).at("cpu"), c.cpu) << c.processors << " processors";
  }
}

// Kernel threads stay, the threads under PID/task never show, and other names in /proc are no pids.
TEST_F(sysmon_processes, threads_absent_and_kernel_threads_present) {
  fake_machine m;  // 1 (init), 2 (a kernel thread), 100 with its thread 101
  sm::monitor_state state = sm::make_monitor_state(m.config());
  auto got = list(state);
  std::vector<std::uint64_t> pids;
  for (const auto& [pid, record] : got) pids.push_back(pid);
  EXPECT_EQ(pids, (std::vector<std::uint64_t>{1, 2, 100}));
  EXPECT_EQ(got.at(2).at("exe"), nullptr);
  EXPECT_EQ(got.at(2).at("cmd"), "");
  EXPECT_EQ(got.at(1).at("ppid"), nullptr);  // 0 in the stat line: no parent
  EXPECT_EQ(got.at(100).at("name"), "a) b (c)");
  EXPECT_EQ(got.at(100).at("user"), nullptr);  // no status file and no account list
}

TEST_F(sysmon_processes, state_letters_name_the_status) {
  const std::pair<char, const char*> cases[] = {
      {'R', "running"}, {'S', "sleeping"}, {'I', "sleeping"}, {'T', "stopped"}, {'Z', "zombie"},
      {'X', "dead"},    {'x', "dead"},     {'t', "other"},    {'D', "other"},   {'K', "other"},
      {'W', "other"},   {'P', "other"},    {'r', "other"},
  };
  fake_machine m;
  int pid = 1000;
  for (const auto& [letter, status] : cases) m.write_process({.pid = pid++, .state = letter});
  sm::monitor_state state = sm::make_monitor_state(m.config());
  auto got = list(state);
  pid = 1000;
  for (const auto& [letter, status] : cases) EXPECT_EQ(got.at(pid++).at("status"), status) << letter;
}

// The kernel cuts short names at 15 bytes; only then may the executable's file name stand in, and
// only when it begins with the whole short name. Text that is not UTF-8 shows U+FFFD.
TEST_F(sysmon_processes, names_paths_and_arguments) {
  const struct {
    std::string comm;
    std::optional<std::string> exe;
    std::string cmdline;
    const char* name;
    json exe_shown;
    const char* cmd;
  } cases[] = {
      {"abcdefghijklmno", "/opt/abcdefghijklmnopqrst", "", "abcdefghijklmnopqrst",
       "/opt/abcdefghijklmnopqrst", ""},
      {"abcdefghijklmn", "/opt/abcdefghijklmnopq", "", "abcdefghijklmn", "/opt/abcdefghijklmnopq", ""},
      {"abcdefghijklmno", "/", "", "abcdefghijklmno", "/", ""},
      {"abcdefghijklmno", "/opt/other-program", "", "abcdefghijklmno", "/opt/other-program", ""},
      {"abcdefghijklmno", std::nullopt, "", "abcdefghijklmno", nullptr, ""},
      {"thing-with-long", "/usr/lib/thing-with-long\xfe", "", "thing-with-long\xEF\xBF\xBD",
       "/usr/lib/thing-with-long\xEF\xBF\xBD", ""},
      // A name cut inside a character never matches the decoded file name.
      {"data\xff-collector", "/usr/bin/data\xff-collector-d", "", "data\xEF\xBF\xBD-collector",
       "/usr/bin/data\xEF\xBF\xBD-collector-d", ""},
      {"caf\xe9", "/tmp/caf\xe9", std::string("caf\xe9\0--x\0", 9), "caf\xEF\xBF\xBD", "/tmp/caf\xEF\xBF\xBD",
       "caf\xEF\xBF\xBD --x"},
      // Arguments joined by one blank each; empty ones kept, the final terminator is no argument.
      {"sh", "/bin/sh", std::string("sh\0-c\0\0echo  hi\0", 16), "sh", "/bin/sh", "sh -c  echo  hi"},
      {"title", "/bin/title", "title set by the program", "title", "/bin/title", "title set by the program"},
  };
  fake_machine m;
  int pid = 1000;
  for (const auto& c : cases)
    m.write_process({.pid = pid++, .comm = c.comm, .exe = c.exe, .cmdline = c.cmdline});
  sm::monitor_state state = sm::make_monitor_state(m.config());
  auto got = list(state);
  pid = 1000;
  for (const auto& c : cases) {
    const json& p = got.at(pid++);
    EXPECT_EQ(p.at("name"), c.name) << c.comm;
    EXPECT_EQ(p.at("exe"), c.exe_shown) << c.comm;
    EXPECT_EQ(p.at("cmd"), c.cmd) << c.comm;
  }
}

TEST(passwd, accounts_by_user_id) {
  const struct {
    const char* what;
    std::string text;
    std::map<uid_t, std::string> accounts;
  } cases[] = {
      {"ordinary lines",
       "root:x:0:0:root:/root:/bin/sh\nava:x:1000:1000::/home/ava:/bin/sh\n",
       {{0, "root"}, {1000, "ava"}}},
      {"the first line of a user id wins", "ava:x:1000:1000::\nbob:x:1000:1000::\n", {{1000, "ava"}}},
      {"a group id that is no number skips the line",
       "ava:x:1000:staff::\nbob:x:1000:1000::\n",
       {{1000, "bob"}}},
      {"one leading plus is allowed", "ava:x:+1000:+100::\n", {{1000, "ava"}}},
      {"a sign alone, a minus, two pluses or a blank are no number",
       "a:x:+:0\nb:x:-:0\nc:x:-1:0\nd:x:++5:0\ne:x: 5:0\nf:x:5 :0\ng:x::0\n",
       {}},
      {"beyond 32 bits is no number", "big:x:4294967296:0\nmax:x:4294967295:0\n", {{4294967295u, "max"}}},
      {"CRLF line ends", "ava:x:1000:1000\r\nbob:x:1001:1001\r\n", {{1000, "ava"}, {1001, "bob"}}},
      {"fewer than four fields", "ava:x:1000\n\nbob\n", {}},
      {"the forms with a leading plus name", "+:x:0:0\n+ava:x:5:5\n", {{0, "+"}, {5, "+ava"}}},
      {"not UTF-8 anywhere: no accounts at all", "ava:x:1000:1000\nb\xffob:x:1001:1001\n", {}},
  };
  for (const auto& c : cases) {
    sm::account_map got = sm::parse_accounts(c.text);
    EXPECT_EQ((std::map<uid_t, std::string>(got.begin(), got.end())), c.accounts) << c.what;
  }
}

// Re-read on every call; a missing file or a user id without an account gives null.
TEST_F(sysmon_processes, user_follows_the_account_list_of_each_call) {
  fake_machine m;
  m.write_process({.pid = 300, .uid = 1000});
  m.write_process({.pid = 301, .uid = 1001});
  sm::monitor_state state = sm::make_monitor_state(m.config());
  EXPECT_EQ(list(state).at(300).at("user"), nullptr);
  m.write("etc/passwd", "ava:x:1000:1000::/home/ava:/bin/sh\n");
  auto got = list(state);
  EXPECT_EQ(got.at(300).at("user"), "ava");
  EXPECT_EQ(got.at(301).at("user"), nullptr);
  m.write("etc/passwd", "eve:x:1000:1000::/home/eve:/bin/sh\n");
  EXPECT_EQ(list(state).at(300).at("user"), "eve");
}

// Storage bytes since the previous refresh: never negative, an unreadable file stands still, and a
// reused pid (a new start time) starts afresh.
TEST_F(sysmon_processes, storage_deltas_and_a_reused_pid) {
  fake_machine m;
  fake_process p{
      .pid = 300, .comm = "first", .cmdline = std::string("first\0", 6), .io = std::pair{1000, 10}};
  m.write_process(p);
  sm::monitor_state state = sm::make_monitor_state(m.config());
  using bytes = std::pair<std::uint64_t, std::uint64_t>;
  auto step = [&](std::optional<std::pair<std::uint64_t, std::uint64_t>> io) {
    p.io = io;
    m.write_process(p);
    m.advance_ns(1'000'000'000);
    json record = list(state).at(300);
    return std::pair{record.at("read").get<std::uint64_t>(), record.at("written").get<std::uint64_t>()};
  };
  EXPECT_EQ(step(std::pair{5000, 10}), bytes(4000, 0));
  EXPECT_EQ(step(std::pair{100, 20}), bytes(0, 10));   // went down
  EXPECT_EQ(step(std::nullopt), bytes(0, 0));          // unreadable
  EXPECT_EQ(step(std::pair{700, 20}), bytes(600, 0));  // from 100

  // The same pid, now another process: nothing of the old one carries over.
  p = {.pid = 300,
       .comm = "second",
       .utime = 500,
       .start_ticks = 9000,
       .cmdline = std::string("second\0", 7),
       .io = std::pair{90000, 90000}};
  m.write_process(p);
  m.advance_ns(1'000'000'000);
  json record = list(state).at(300);
  EXPECT_EQ(record.at("read"), 0);
  EXPECT_EQ(record.at("written"), 0);
  EXPECT_EQ(record.at("cpu"), 0.0);
  EXPECT_EQ(record.at("cmd"), "second");
  EXPECT_EQ(record.at("start"), 1700000000 + 90);
}

// User, arguments and executable of a process that starts after the state was made are read when it
// is first seen, and again only after an exec (a new short name), not at every refresh.
TEST_F(sysmon_processes, identity_read_when_first_seen_and_after_an_exec) {
  fake_machine m;
  m.write("etc/passwd", "ava:x:1000:1000::/home/ava:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n");
  sm::monitor_state state = sm::make_monitor_state(m.config());
  fake_process p{.pid = 400, .comm = "sh", .cmdline = std::string("sh\0-c\0run\0", 10), .uid = 1000};
  m.write_process(p);
  json got = list(state).at(400);
  EXPECT_EQ(got.at("user"), "ava");
  EXPECT_EQ(got.at("cmd"), "sh -c run");
  EXPECT_EQ(got.at("exe"), nullptr);

  // Same name: the arguments are not read again, the executable is (it was not known yet).
  p.cmdline = std::string("changed\0", 8);
  p.exe = "/bin/sh";
  m.write_process(p);
  got = list(state).at(400);
  EXPECT_EQ(got.at("cmd"), "sh -c run");
  EXPECT_EQ(got.at("exe"), "/bin/sh");

  // An exec: everything is read anew.
  p.comm = "run";
  p.exe = "/usr/bin/run";
  p.uid = 1001;
  m.write_process(p);
  got = list(state).at(400);
  EXPECT_EQ(got.at("cmd"), "changed");
  EXPECT_EQ(got.at("exe"), "/usr/bin/run");
  EXPECT_EQ(got.at("user"), "bob");
}

TEST_F(sysmon_processes, another_panel_and_a_broken_lock) {
  fake_machine m;
  sm::monitor_state state = sm::make_monitor_state(m.config());
  EXPECT_EQ(sm::sysmon_processes("https://a.velto.test/app/file-manager", state),
            fw::reply(std::unexpected(std::string(sm::refusal))));
  EXPECT_ANY_THROW(state.record.with_lock([](sm::monitor_record&) { throw std::runtime_error("failed"); }));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(sm::sysmon_processes(panel, state), fw::reply(std::unexpected(std::string("busy"))));
}

// On this machine: our own pid, and a child started after the state was made with its parent, user
// and command line.
TEST(sysmon_processes_live, a_later_child_shows_parent_user_and_command_line) {
  sm::monitor_state state = sm::make_monitor_state();
  velto::test::sleeping_child child;
  ASSERT_TRUE(child.started()) << child.started().error();
  std::promise<pid_t> thread_id;
  std::promise<void> done;
  std::thread thread([&] {
    thread_id.set_value(gettid());
    done.get_future().wait();
  });
  const pid_t thread_pid = thread_id.get_future().get();
  auto reply = sm::sysmon_processes(panel, state);
  done.set_value();
  thread.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->at("self"), getpid());
  auto got = by_pid(reply);
  ASSERT_TRUE(got.contains(static_cast<std::uint64_t>(child.pid())));
  const json& p = got.at(static_cast<std::uint64_t>(child.pid()));
  EXPECT_EQ(p.at("ppid"), getpid());
  EXPECT_EQ(p.at("name"), "sleep");
  EXPECT_EQ(p.at("cmd"), "sleep 30");
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(p.at("user"), me->pw_name);
  EXPECT_TRUE(got.contains(static_cast<std::uint64_t>(getpid())));
  EXPECT_FALSE(got.contains(static_cast<std::uint64_t>(thread_pid)));  // a thread is no process
}

}  // namespace
