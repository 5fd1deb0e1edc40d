#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/panel.hpp"
#include "framework/args.hpp"
#include "framework/errors.hpp"
#include "framework/runtime.hpp"
#include "src/common/spawn.hpp"
#include "src/main/dispatcher.hpp"
#include "src/system_monitor/commands.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/dispatched_call.hpp"
#include "tests/support/loop_wait.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/unit/sysmon_fake_machine.hpp"

namespace {

using velto::test::stand_ins;

namespace fs = std::filesystem;
namespace sm = velto::system_monitor;
using nlohmann::json;
using sysmon_test::fake_machine;
using sysmon_test::fake_process;

constexpr std::string_view panel = velto::compiled_panel_url;
constexpr std::string_view file_manager_panel = "https://a.velto.test/app/file-manager?standalone=1";

using velto::test::eventually_reaping;
using velto::test::refused;
using velto::test::shown;
using velto::test::state_of;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Our children that ended and were not collected.
std::vector<pid_t> zombie_children() {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_text(entry.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (state == 'Z' && ppid == getpid()) out.push_back(std::stoi(name));
  }
  return out;
}

// 1 ─ 10 ─┬─ 11 ── 13
//         └─ 12 ─┬─ 14
//                └─ 20 (the shell) ── 21
//    30
void tree_machine(fake_machine& m) {
  m.remove("proc/100");
  m.remove("proc/2");
  const std::pair<int, int> links[] = {{10, 1},  {11, 10}, {12, 10}, {13, 11},
                                       {14, 12}, {20, 12}, {21, 20}, {30, 1}};
  for (auto [pid, ppid] : links) m.write_process({.pid = pid, .ppid = ppid});
  m.self = 20;
}

TEST(sysmon_kill, refuses_the_shell_its_parent_and_the_lowest_pids_and_sends_nothing) {
  fake_machine m;
  tree_machine(m);
  sm::monitor_state state = sm::make_monitor_state(m.config());
  for (std::uint32_t pid : {0u, 1u, 2u, 3u, 4u, 20u, 12u})
    for (bool tree : {false, true})
      EXPECT_EQ(sm::sysmon_kill(panel, state, pid, tree), refused(sm::cannot_end)) << pid << " " << tree;
  EXPECT_TRUE(m.signals.empty());

  // Without our own entry in the table the parent is not known, so it is not spared.
  m.self = 4242;
  EXPECT_EQ(sm::sysmon_kill(panel, state, 12, false), fw::reply(json{{"asked", 1}, {"ended", 1}}));
  EXPECT_EQ(m.signals, (std::vector<std::pair<pid_t, int>>{{12, SIGTERM}}));
}

// Breadth-first from the requested pid, never into the shell's own subtree, signalled from the last
// found to the first.
TEST(sysmon_kill, a_tree_goes_deepest_first_and_skips_the_shell) {
  fake_machine m;
  tree_machine(m);
  sm::monitor_state state = sm::make_monitor_state(m.config());
  EXPECT_EQ(sm::sysmon_kill(panel, state, 10, true), fw::reply(json{{"asked", 5}, {"ended", 5}}));
  ASSERT_EQ(m.signals.size(), 5u);
  std::vector<pid_t> order;
  for (auto [pid, signal] : m.signals) {
    EXPECT_EQ(signal, SIGTERM);
    order.push_back(pid);
  }
  EXPECT_EQ(std::set<pid_t>(order.begin(), order.begin() + 2), (std::set<pid_t>{13, 14}));
  EXPECT_EQ(std::set<pid_t>(order.begin() + 2, order.begin() + 4), (std::set<pid_t>{11, 12}));
  EXPECT_EQ(order.back(), 10);
}

TEST(sysmon_kill, sigkill_only_when_the_sigterm_call_fails) {
  const struct {
    const char* what;
    std::set<std::pair<pid_t, int>> refused;
    json reply;
    std::vector<std::pair<pid_t, int>> sent;
  } cases[] = {
      {"both taken", {}, {{"asked", 2}, {"ended", 2}}, {{13, SIGTERM}, {11, SIGTERM}}},
      {"SIGTERM refused for the child",
       {{13, SIGTERM}},
       {{"asked", 2}, {"ended", 2}},
       {{13, SIGTERM}, {13, SIGKILL}, {11, SIGTERM}}},
      {"both refused for the parent",
       {{11, SIGTERM}, {11, SIGKILL}},
       {{"asked", 2}, {"ended", 1}},
       {{13, SIGTERM}, {11, SIGTERM}, {11, SIGKILL}}},
  };
  for (const auto& c : cases) {
    fake_machine m;
    tree_machine(m);
    m.refused_signals = c.refused;
    sm::monitor_state state = sm::make_monitor_state(m.config());
    EXPECT_EQ(sm::sysmon_kill(panel, state, 11, true), fw::reply(c.reply)) << c.what;
    EXPECT_EQ(m.signals, c.sent) << c.what;
  }
}

// The table is refreshed first: a pid that is gone, or was never there, is counted but not signalled;
// one beyond the range of pids would name a process group to the system, and is never sent.
TEST(sysmon_kill, pids_not_in_the_refreshed_table_are_not_signalled) {
  fake_machine m;
  tree_machine(m);
  sm::monitor_state state = sm::make_monitor_state(m.config());
  m.remove("proc/30");
  for (std::uint32_t pid : {30u, 999u, 2147483648u, 4294967295u})
    for (bool tree : {false, true})
      EXPECT_EQ(sm::sysmon_kill(panel, state, pid, tree), fw::reply(json{{"asked", 1}, {"ended", 0}})) << pid;
  EXPECT_TRUE(m.signals.empty());
  // The kill's refresh is the process list's previous one.
  EXPECT_EQ(state.record.with_lock([](sm::monitor_record& r) { return r.system.processes().contains(30); }),
            false);
}

// A pid listed to the page that now names another process (the first one ended and the pid was given
// again) is not the process the page meant: nothing is signalled, in a tree neither.
TEST(sysmon_kill, a_pid_whose_start_time_changed_since_the_listing_is_not_signalled) {
  const struct {
    std::uint32_t pid;
    bool tree;
    fake_process reused;
    json reply;
    std::vector<std::pair<pid_t, int>> signals;
  } cases[] = {
      {30, false, {.pid = 30, .ppid = 1, .start_ticks = 5000}, {{"asked", 1}, {"ended", 0}}, {}},
      {11, true, {.pid = 13, .ppid = 11, .start_ticks = 5000}, {{"asked", 2}, {"ended", 1}}, {{11, SIGTERM}}},
  };
  for (const auto& c : cases) {
    fake_machine m;
    tree_machine(m);
    sm::monitor_state state = sm::make_monitor_state(m.config());
    ASSERT_TRUE(sm::sysmon_processes(panel, state));
    m.write_process(c.reused);
    EXPECT_EQ(sm::sysmon_kill(panel, state, c.pid, c.tree), fw::reply(c.reply)) << c.pid;
    EXPECT_EQ(m.signals, c.signals) << c.pid;
  }
}

TEST(sysmon_kill, another_panel_and_a_broken_lock) {
  fake_machine m;
  tree_machine(m);
  sm::monitor_state state = sm::make_monitor_state(m.config());
  EXPECT_EQ(sm::sysmon_kill(file_manager_panel, state, 30, false), refused(sm::refusal));
  EXPECT_ANY_THROW(state.record.with_lock([](sm::monitor_record&) { throw std::runtime_error("failed"); }));
  EXPECT_EQ(sm::sysmon_kill(panel, state, 30, false), refused(sm::busy));
  EXPECT_TRUE(m.signals.empty());
}

// Real signals, to our own children only. As a subreaper the test inherits the grandchildren that
// lose their parent, so it can collect them and see that they are gone.
class sysmon_kill_live : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

  // Our child sh running `script`, once the reader sees `children` processes below it.
  pid_t start_tree(const std::string& script, std::size_t children, std::vector<pid_t>& below) {
    auto sh = velto::spawn_program({"sh", "-c", script}, velto::child_streams::null_device);
    EXPECT_TRUE(sh) << sh.error();
    if (!sh) return -1;
    EXPECT_TRUE(eventually_reaping([&] {
      below = state.record
                  .with_lock([&](sm::monitor_record& r) {
                    r.system.refresh_processes();
                    std::vector<pid_t> found;
                    for (const auto& [pid, e] : r.system.processes())
                      if (e.ppid == *sh && e.comm == "sleep") found.push_back(pid);
                    return found;
                  })
                  .value();
      return below.size() == children;
    }));
    return *sh;
  }

  // Collects it when it is ours; true once it no longer exists.
  static bool gone(pid_t pid) {
    waitpid(pid, nullptr, WNOHANG);
    return state_of(pid) == '\0';
  }

  sm::monitor_state state = sm::make_monitor_state();
};

TEST_F(sysmon_kill_live, a_tree_of_sh_and_two_sleeps_ends_all_three) {
  std::vector<pid_t> sleeps;
  const pid_t sh = start_tree("sleep 60 & sleep 60 & wait", 2, sleeps);
  ASSERT_GT(sh, 0);
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(sm::sysmon_kill(panel, state, static_cast<std::uint32_t>(sh), true),
            fw::reply(json{{"asked", 3}, {"ended", 3}}));
  for (pid_t pid : {sh, sleeps[0], sleeps[1]}) EXPECT_TRUE(eventually_reaping([&] { return gone(pid); })) << pid;
  EXPECT_TRUE(zombie_children().empty());
}

// A SIGTERM that is delivered counts, even when the process ignores it: there is no second pass.
TEST_F(sysmon_kill_live, a_child_that_ignores_sigterm_still_counts) {
  std::vector<pid_t> below;
  const pid_t sh = start_tree("(trap '' TERM; exec sleep 60) & wait", 1, below);
  ASSERT_GT(sh, 0);
  ASSERT_EQ(below.size(), 1u);
  const pid_t stubborn = below[0];
  EXPECT_EQ(sm::sysmon_kill(panel, state, static_cast<std::uint32_t>(sh), true),
            fw::reply(json{{"asked", 2}, {"ended", 2}}));
  EXPECT_TRUE(eventually_reaping([&] { return gone(sh); }));
  g_usleep(100'000);
  EXPECT_EQ(state_of(stubborn), 'S');  // alive, and now ours
  kill(stubborn, SIGKILL);
  EXPECT_TRUE(eventually_reaping([&] { return gone(stubborn); }));
}

TEST(sysmon_priority, levels_map_to_nice_values_for_renice) {
  stand_ins bin;
  bin.add("renice");
  bin.alone();
  const std::pair<const char*, const char*> cases[] = {
      {"high", "-10"}, {"above", "-5"}, {"below", "5"}, {"low", "15"}, {"efficiency", "15"},
      {"normal", "0"}, {"High", "0"},   {"LOW", "0"},   {"", "0"},     {" high", "0"},
  };
  for (const auto& [level, nice] : cases) {
    bin.forget("renice");
    EXPECT_EQ(sm::sysmon_priority(panel, 777, level), fw::reply(nullptr)) << level;
    EXPECT_EQ(bin.args_of("renice"), (std::vector<std::string>{"-n", nice, "-p", "777"})) << level;
  }
}

TEST(sysmon_priority, refusals_and_failures) {
  stand_ins bin;
  bin.add("renice");
  bin.alone();
  // The shell and the lowest pids are spared; its parent is not.
  for (std::uint32_t pid : {0u, 1u, 4u, static_cast<std::uint32_t>(getpid())})
    EXPECT_EQ(sm::sysmon_priority(panel, pid, "low"), refused(sm::not_allowed)) << pid;
  EXPECT_EQ(bin.args_of("renice"), std::nullopt);
  EXPECT_EQ(sm::sysmon_priority(panel, static_cast<std::uint32_t>(getppid()), "low"), fw::reply(nullptr));
  EXPECT_EQ(sm::sysmon_priority(file_manager_panel, 777, "low"), refused(sm::refusal));

  const std::pair<const char*, const char*> failing[] = {
      {"a non-zero exit", "exit 1"},
      {"ended by a signal", "kill -TERM $$"},
  };
  for (const auto& [what, script] : failing) {
    bin.add("renice", script);
    EXPECT_EQ(sm::sysmon_priority(panel, 777, "high"), refused(sm::more_rights_needed)) << what;
  }
  fs::remove(bin.dir() / "renice");
  EXPECT_EQ(sm::sysmon_priority(panel, 777, "high"), refused(sm::more_rights_needed)) << "no renice";
}

// The real renice on our own child.
TEST(sysmon_priority, real_renice_of_our_own_child) {
  velto::test::sleeping_child child;
  ASSERT_TRUE(child.started()) << child.started().error();
  EXPECT_EQ(sm::sysmon_priority(panel, static_cast<std::uint32_t>(child.pid()), "below"), fw::reply(nullptr));
  std::string stat = read_text("/proc/" + std::to_string(child.pid()) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19; ++i) fields >> field;  // field 19: nice
  EXPECT_EQ(field, "5");
}

TEST(sysmon_run, starts_the_trimmed_line_in_a_session_of_its_own) {
  stand_ins bin;
  bin.add("setsid");
  bin.alone();
  const std::pair<std::string, std::string> cases[] = {
      {"  echo hi  ", "echo hi"},
      {"\t\n echo  a  b \r\n", "echo  a  b"},
      {"\u3000\u00a0echo wide\u2003\u0085", "echo wide"},
      {"\u200becho zero-width\u200b", "\u200becho zero-width\u200b"},  // not white space
  };
  for (const auto& [typed, line] : cases) {
    bin.forget("setsid");
    EXPECT_EQ(sm::sysmon_run(panel, typed), fw::reply(nullptr)) << typed;
    EXPECT_TRUE(eventually_reaping([&] { return bin.args_of("setsid").has_value(); })) << typed;
    EXPECT_EQ(bin.args_of("setsid"), (std::vector<std::string>{"sh", "-c", line})) << typed;
  }
  EXPECT_TRUE(eventually_reaping([] { return zombie_children().empty(); }));
}

TEST(sysmon_run, blank_lines_start_nothing) {
  stand_ins bin;
  bin.add("setsid");
  bin.alone();
  for (const char* typed : {"", " ", "\t\r\n", "\u00a0\u3000\u2028"})
    EXPECT_EQ(sm::sysmon_run(panel, typed), refused(sm::empty_command)) << typed;
  EXPECT_EQ(sm::sysmon_run(file_manager_panel, "true"), refused(sm::refusal));
  g_usleep(50'000);
  EXPECT_EQ(bin.args_of("setsid"), std::nullopt);
}

TEST(sysmon_run, a_missing_setsid_gives_the_start_error) {
  stand_ins bin;
  bin.alone();
  EXPECT_EQ(sm::sysmon_run(panel, "true"), refused("No such file or directory (os error 2)"));
}

// The real setsid and sh: the command runs detached, on /dev/null, and leaves no zombie.
TEST(sysmon_run, the_command_runs_detached_and_is_reaped) {
  stand_ins scratch;  // only for its folder
  const fs::path marker = scratch.dir() / "marker";
  // Taken inside command substitutions, so that no redirection of the line itself shows.
  const std::string line =
      "  fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); stat=$(cat /proc/$$/stat); "
      "printf '%s\\n%s\\n' \"$fds\" \"$stat\" > '" +
      marker.string() + ".tmp'; mv '" + marker.string() + ".tmp' '" + marker.string() + "'  ";
  EXPECT_EQ(sm::sysmon_run(panel, line), fw::reply(nullptr));
  ASSERT_TRUE(eventually_reaping([&] { return fs::exists(marker); }));
  std::istringstream seen(read_text(marker));
  std::string in, out, err, stat;
  std::getline(seen, in);
  std::getline(seen, out);
  std::getline(seen, err);
  std::getline(seen, stat);
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  // Fields after the name: state, ppid, pgrp, session; a session leader's session is its own pid.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, group, session;
  fields >> state >> ppid >> group >> session;
  EXPECT_EQ(session, stat.substr(0, stat.find(' ')));
  EXPECT_NE(session, std::to_string(getsid(0)));
  EXPECT_TRUE(eventually_reaping([] { return zombie_children().empty(); }));
}

// Through the dispatcher's rows: inputs are read (state, then the page's arguments) before the gate.
TEST(sysmon_actions, dispatcher_rows) {
  fake_machine m;
  tree_machine(m);
  stand_ins bin;
  bin.add("renice");
  bin.add("setsid");
  bin.alone();
  auto body = [](const char* text) { return fw::args::body(json::parse(text)); };
  const struct {
    const char* name;
    fw::args::body body;
    bool with_state;
    std::string_view panel;
    fw::reply expected;
  } cases[] = {
      {"sysmon_processes", body("{}"), false, panel,
       refused(fw::errors::state_not_managed("sysmon_processes", "state"))},
      {"sysmon_kill", body(R"({"pid": 30})"), false, panel,
       refused(fw::errors::state_not_managed("sysmon_kill", "state"))},
      {"sysmon_kill", body("{}"), true, file_manager_panel,
       std::unexpected(fw::args::u32("sysmon_kill", body("{}"), "pid").error())},
      {"sysmon_kill", body(R"({"pid": 30, "tree": "yes"})"), true, panel,
       std::unexpected(fw::args::opt_bool("sysmon_kill", body(R"({"tree": "yes"})"), "tree").error())},
      {"sysmon_kill", body(R"({"pid": 30, "tree": null})"), true, panel, json{{"asked", 1}, {"ended", 1}}},
      {"sysmon_kill", body(R"({"pid": 10, "tree": true})"), true, panel, json{{"asked", 5}, {"ended", 5}}},
      {"sysmon_kill", body(R"({"pid": 3})"), true, panel, refused(sm::cannot_end)},
      {"sysmon_kill", body(R"({"pid": 30})"), true, file_manager_panel, refused(sm::refusal)},
      {"sysmon_priority", body(R"({"pid": 777})"), false, file_manager_panel,
       std::unexpected(fw::args::text("sysmon_priority", body("{}"), "level").error())},
      {"sysmon_priority", body(R"({"pid": 777, "level": "low"})"), false, file_manager_panel,
       refused(sm::refusal)},
      {"sysmon_priority", body(R"({"pid": 3, "level": "low"})"), false, panel, refused(sm::not_allowed)},
      {"sysmon_priority", body(R"({"pid": 777, "level": "low"})"), false, panel, nullptr},
      {"sysmon_run", body(R"({"cmd": 5})"), false, file_manager_panel,
       std::unexpected(fw::args::text("sysmon_run", body(R"({"cmd": 5})"), "cmd").error())},
      {"sysmon_run", body(R"({"cmd": " "})"), false, panel, refused(sm::empty_command)},
      {"sysmon_run", body(R"({"cmd": "true"})"), false, file_manager_panel, refused(sm::refusal)},
      {"sysmon_run", body(R"({"cmd": "true"})"), false, panel, nullptr},
  };
  for (const auto& c : cases) {
    fw::state_registry states;
    if (c.with_state) states.manage(sm::make_monitor_state(m.config()));
    EXPECT_EQ(shown(velto::test::dispatch_now(c.name, c.body, states, c.panel)), shown(c.expected))
        << c.name << " " << std::get<json>(c.body).dump();
  }
  // One signal for 30, five for the tree of 10.
  ASSERT_EQ(m.signals.size(), 6u);
  EXPECT_EQ(m.signals.front(), (std::pair<pid_t, int>{30, SIGTERM}));
  EXPECT_EQ(m.signals.back(), (std::pair<pid_t, int>{10, SIGTERM}));
  EXPECT_TRUE(eventually_reaping([] { return zombie_children().empty(); }));
}

}  // namespace
