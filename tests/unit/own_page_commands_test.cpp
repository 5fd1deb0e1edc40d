// The commands that only the application's own page may use, through the shell's routing table, from
// every kind of caller the access grant lets in. Each command acts on something the test made itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/panel.hpp"
#include "framework/errors.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "src/main/gate_ready.hpp"
#include "src/main/own_page.hpp"
#include "src/system_monitor/commands.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/dispatched_call.hpp"
#include "tests/support/loop_wait.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
namespace sm = velto::system_monitor;
using nlohmann::json;
using velto::test::eventually_reaping;
using velto::test::refused;
using velto::test::shown;
using velto::test::state_of;

struct caller_case {
  const char* what;
  fw::caller from;
  bool own;
};

// Judged by the origin the engine set on the call, never by the view's address: a page that starts a
// navigation still calls with its own origin while the address already names the next page.
const caller_case callers[] = {
    {"embedded page in the main window", velto::test::embedded_page, true},
    {"panel-host page in the main window",
     {"main", "main", "https://a.velto.test/app/system-monitor", "https://a.velto.test"},
     true},
    {"another platform host in the main window",
     {"main", "main", "https://id.velto.test/account", "https://id.velto.test"},
     false},
    {"platform page in a window a page opened",
     {"private-x", "private-x", "https://a.velto.test/app/chat", "https://a.velto.test"},
     false},
    {"platform page in a game window",
     {"velto-battle-1", "velto-battle-1", "https://games.velto.test/play", "https://games.velto.test"},
     false},
    {"embedded page in a window a page opened",
     {"velto-battle-1", "velto-battle-1", "vlapp://localhost/index.html", "vlapp://localhost"},
     false},
    {"our address, another origin",
     {"main", "main", "vlapp://localhost/index.html", "https://evil.example"},
     false},
    {"our origin, another address", {"main", "main", "https://evil.example/", "vlapp://localhost"}, true},
};

struct own_page_commands : ::testing::Test {
  fw::state_registry states;
  fw::async_runtime runtime;
  std::vector<std::string> shown_windows;
  velto::dispatch_env env{states, runtime, velto::compiled_panel_url, {}};
  velto::test::stand_ins bin;  // renice only: sysmon_run uses the real setsid and sh

  own_page_commands() {
    states.manage(sm::make_monitor_state());
    env.windows.request = [this](std::string label, fw::window_request) -> std::expected<void, std::string> {
      shown_windows.push_back(std::move(label));
      return {};
    };
    bin.add("renice");
    bin.first();
  }

  fw::reply send(const char* name, json body, const fw::caller& from) {
    return velto::test::dispatch_now(name, std::move(body), env, from);
  }
};

TEST_F(own_page_commands, gate_and_ready_answer_only_the_own_page) {
  for (const caller_case& c : callers) {
    for (const char* gate : {"velto_gate_open", "velto_gate_show"}) {
      shown_windows.clear();
      const fw::reply answer = send(gate, json::object(), c.from);
      EXPECT_EQ(shown(answer), shown(c.own ? fw::reply(nullptr) : refused(velto::not_own_page("gate"))))
          << gate << ": " << c.what;
      EXPECT_EQ(shown_windows, c.own ? std::vector<std::string>{"main"} : std::vector<std::string>{})
          << gate << ": " << c.what;
    }
    velto::page_ready_flag = false;
    EXPECT_EQ(shown(send("velto_app_ready", json::object(), c.from)),
              shown(c.own ? fw::reply(nullptr) : refused(velto::not_own_page("ready"))))
        << c.what;
    EXPECT_EQ(velto::page_ready_flag.load(), c.own) << c.what;
  }
  EXPECT_EQ(velto::not_own_page("gate"), "gate: not the application's own page");
}

TEST_F(own_page_commands, only_the_own_page_runs_lists_ends_or_reprioritises) {
  const auto refusal = refused(velto::not_own_page("system monitor"));
  const fs::path marks = bin.dir() / "marks";
  fs::create_directory(marks);
  for (std::size_t i = 0; i < std::size(callers); ++i) {
    const caller_case& c = callers[i];
    const fs::path mark = marks / std::to_string(i);
    EXPECT_EQ(shown(send("sysmon_run", {{"cmd", "touch '" + mark.string() + "'"}}, c.from)),
              shown(c.own ? fw::reply(nullptr) : refusal))
        << c.what;
    if (c.own) {
      EXPECT_TRUE(eventually_reaping([&] { return fs::exists(mark); })) << c.what;
    }

    const fw::reply listed = send("sysmon_processes", json::object(), c.from);
    if (c.own) {
      EXPECT_TRUE(listed && (*listed)["processes"].is_array() && (*listed)["self"] == getpid())
          << c.what << ": " << shown(listed);
    } else {
      EXPECT_EQ(shown(listed), shown(refusal)) << c.what;
    }

    velto::test::sleeping_child child;
    ASSERT_TRUE(child.started()) << child.started().error();
    const auto pid = static_cast<std::uint32_t>(child.pid());
    bin.forget("renice");
    EXPECT_EQ(shown(send("sysmon_priority", {{"pid", pid}, {"level", "low"}}, c.from)),
              shown(c.own ? fw::reply(nullptr) : refusal))
        << c.what;
    EXPECT_EQ(bin.args_of("renice").has_value(), c.own) << c.what;

    EXPECT_EQ(shown(send("sysmon_kill", {{"pid", pid}}, c.from)),
              shown(c.own ? fw::reply(json{{"asked", 1}, {"ended", 1}}) : refusal))
        << c.what;
    // Not collected until the child goes: a zombie is still ours, so its pid names nothing else.
    if (c.own) {
      EXPECT_TRUE(eventually_reaping([&] { return state_of(child.pid()) == 'Z'; })) << c.what;
    } else {
      const char state = state_of(child.pid());
      EXPECT_TRUE(state != 'Z' && state != '\0') << c.what << ": " << state;
    }
  }
  // The lines of the refused callers had every chance to run while the ones above ran.
  for (std::size_t i = 0; i < std::size(callers); ++i)
    EXPECT_EQ(fs::exists(marks / std::to_string(i)), callers[i].own) << callers[i].what;
}

// Inputs are read first, as for every command, and the panel's gate comes only after the caller's.
TEST_F(own_page_commands, input_errors_answer_first_then_the_caller_then_the_panel) {
  namespace err = fw::errors;
  const fw::caller& stranger = callers[3].from;
  const auto args_error = [](const char* name, json body, const char* key) {
    return fw::reply(std::unexpected(fw::args::u32(name, fw::args::body(std::move(body)), key).error()));
  };
  const auto refusal = refused(velto::not_own_page("system monitor"));
  const struct {
    const char* what;
    const char* name;
    json body;
    fw::reply expected;
  } rows[] = {
      {"run without a line", "sysmon_run", json::object(), refused(err::missing_key("sysmon_run", "cmd"))},
      {"kill of a pid as text",
       "sysmon_kill",
       {{"pid", "x"}},
       args_error("sysmon_kill", {{"pid", "x"}}, "pid")},
      {"kill with a tree as text",
       "sysmon_kill",
       {{"pid", 1}, {"tree", "yes"}},
       std::unexpected(
           fw::args::opt_bool("sysmon_kill", fw::args::body(json{{"tree", "yes"}}), "tree").error())},
      {"priority without a level",
       "sysmon_priority",
       {{"pid", 1}},
       refused(err::missing_key("sysmon_priority", "level"))},
      {"a blank line is still the caller's", "sysmon_run", {{"cmd", " "}}, refusal},
      {"a protected pid is still the caller's", "sysmon_kill", {{"pid", 1}}, refusal},
  };
  for (const auto& r : rows) EXPECT_EQ(shown(send(r.name, r.body, stranger)), shown(r.expected)) << r.what;

  // Without the state the framework's state error comes before the caller's.
  fw::state_registry bare;
  for (const char* name : {"sysmon_processes", "sysmon_kill"})
    EXPECT_EQ(shown(velto::test::dispatch_now(name, fw::args::body(json{{"pid", 1}}), bare,
                                              velto::compiled_panel_url, stranger)),
              shown(refused(err::state_not_managed(name, "state"))))
        << name;

  // Bound to another panel: the own page hears the panel's gate, anyone else the caller's refusal.
  env.panel_url = "https://a.velto.test/app/file-manager";
  for (const char* name : {"sysmon_processes", "sysmon_kill", "sysmon_priority", "sysmon_run"}) {
    const json body{{"pid", 1000000}, {"level", "low"}, {"cmd", "true"}};
    EXPECT_EQ(shown(send(name, body, velto::test::embedded_page)), shown(refused(sm::refusal))) << name;
    EXPECT_EQ(shown(send(name, body, stranger)), shown(refusal)) << name;
  }
  EXPECT_EQ(bin.args_of("renice"), std::nullopt);
}

}  // namespace
