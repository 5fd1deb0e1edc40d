// The processes view in the real shell: grouping and the end dialogs on a fixture machine whose signals
// only reach a record, the properties, copy, menu, priority and run, and a real child of the test ended
// through the page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

#include "src/system_monitor/state.hpp"
#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"
#include "tests/unit/sysmon_fake_machine.hpp"

namespace {

namespace sm = velto::system_monitor;
using nlohmann::json;
using sysmon_test::fake_machine;
using namespace velto::test;
using namespace std::chrono_literals;

// 1 ─┬─ 31, 32, 33 (three "worker")
//    ├─ 40 "daemon" ── 41 "daemon-child"
//    └─ 50 "lonely"
void worker_machine(fake_machine& m) {
  m.remove("proc/100");
  m.remove("proc/2");
  for (int pid : {31, 32, 33})
    m.write_process({.pid = pid,
                     .comm = "worker",
                     .state = pid == 32 ? 'R' : 'S',
                     .cmdline = std::string("worker\0--id\0x", 14)});
  m.write_process({.pid = 40, .comm = "daemon"});
  m.write_process({.pid = 41, .comm = "daemon-child", .ppid = 40});
  m.write_process({.pid = 50, .comm = "lonely", .cmdline = std::string("/usr/bin/lonely\0-v", 18)});
}

struct recorded_kills {
  std::mutex lock;
  std::vector<json> args;
};

run_options fixture_options(fake_machine& m, recorded_kills& kills) {
  run_options options;
  options.states = [&m](fw::state_registry& states) { states.manage(sm::make_monitor_state(m.config())); };
  options.on_call = [&kills](const fw::call& c) {
    if (c.name != "sysmon_kill") return;
    std::lock_guard hold(kills.lock);
    kills.args.push_back(std::get<json>(c.body));
  };
  return options;
}

TEST(SysmonViews, ProcessesOnAFixtureMachineGroupsSectionsAndEndDialogs) {
  use_locale("en_US.UTF-8");
  fake_machine m;
  worker_machine(m);
  recorded_kills kills;
  run_shell_in_process(fixture_options(m, kills), [&](shell_driver& shell) {
    wait_page_started(shell);
    // No program windows: the two-section form. (The real list may hold this test's own windows when
    // wmctrl is there, so an empty one is stubbed in.)
    must(shell.eval("main", stub_calls_js({{"sysmon_app_windows", {{"pids", json::array()}}}})));
    // Asks for the window list at the next refresh; the refresh after its answer draws it.
    auto sections = [&] {
      return must(shell.eval("main", R"(S.appsAt = 0; await tick();
          )" + until_js("[...S.appPids].join() === __stub.sysmon_app_windows.pids.join()") +
                                         R"(
          await tick();
          return [...document.querySelectorAll('#tProc tr.section')].map(r => r.textContent))"));
    };
    EXPECT_EQ(sections(), (json{"System and other users (5)"}));
    EXPECT_EQ(must(shell.eval("main", R"(
        const row = document.querySelector('#tProc tr[data-key="g:b:worker"]');
        return [row.cells[0].textContent.trim(), row.cells[1].textContent, !!row.querySelector('button.exp'),
                !!document.querySelector('#tProc tr[data-key="g:b:lonely"] button.exp'),
                S.groups.find(g => g.name === 'worker').status];)")),
              (json{"worker (3)", "", true, false, "running"}));

    // Window pids arrive: three sections, the group holding a window pid under Apps.
    must(shell.eval("main", stub_calls_js({{"sysmon_app_windows", {{"pids", {50}}}}})));
    EXPECT_EQ(sections(), (json{"Apps (1)", "System processes (4)"}));

    // The group selected: the end-tree and properties buttons stay off; Delete asks for 3.
    std::string open = R"(document.querySelector('#tProc tr[data-key="g:b:worker"]').click();
        return [...document.querySelectorAll('#cmdbar button')]
            .map(b => b.dataset.act + (b.disabled ? '-' : '+')))";
    EXPECT_EQ(must(shell.eval("main", open)),
              (json{"run+", "eff+", "end+", "tree-", "props-", "expandall+", "refresh+", "pause+"}));
    EXPECT_EQ(must(shell.eval("main", key_js("Delete") + dialog_js)),
              (json{"End «worker»?", "All 3 processes of this app will end. Unsaved data will be lost.",
                    json{"Cancel", "End task*"}}));
    must(shell.eval("main", key_js("Escape") + "return true"));
    EXPECT_EQ(must(shell.eval("main", key_js("Delete", "{ shiftKey: true }") + dialog_js)),
              (json{"End «worker»?",
                    "This process and every process it started will end. Unsaved data will be lost.",
                    json{"Cancel", "End process tree*"}}));
    EXPECT_EQ(must(shell.eval("main", R"(const before = document.getElementById('toast').textContent;
        document.querySelector('#dlg .foot .primary').click();
        )" + until_js("document.getElementById('toast').textContent !== before") +
                                          R"(
        return [document.getElementById('toast').textContent, S.sel])")),
              (json{"3 process(es) ended.", nullptr}));
    {
      std::lock_guard hold(kills.lock);
      auto sent = kills.args;
      std::sort(sent.begin(), sent.end(), [](const json& a, const json& b) { return a["pid"] < b["pid"]; });
      EXPECT_EQ(json(sent), (json{{{"pid", 31}, {"tree", true}},
                                  {{"pid", 32}, {"tree", true}},
                                  {{"pid", 33}, {"tree", true}}}));
    }
    auto signals = shell.on_main([&] { return m.signals; });
    std::sort(signals.begin(), signals.end());
    EXPECT_EQ(signals, (std::vector<std::pair<pid_t, int>>{{31, SIGTERM}, {32, SIGTERM}, {33, SIGTERM}}));

    // A process that refuses both signals: nothing ended, and that is the only message.
    shell.on_main([&] {
      m.refused_signals = {{50, SIGTERM}, {50, SIGKILL}};
      return 0;
    });
    EXPECT_EQ(must(shell.eval("main", R"(document.querySelector('#tProc tr[data-key="g:b:lonely"]').click();
        runAction('end'); const body = document.querySelector('#dlg p').textContent;
        const before = document.getElementById('toast').textContent;
        document.querySelector('#dlg .foot .primary').click();
        )" + until_js("document.getElementById('toast').textContent !== before") +
                                          R"(
        return [body, document.getElementById('toast').textContent])")),
              (json{"If an open program is associated with this process, unsaved data will be lost.",
                    "Could not end it — it may belong to the system or another user and need more rights."}));

    // Expanded: the members follow, command lines left to right; open flags survive a refresh.
    EXPECT_EQ(
        must(shell.eval("main", R"(document.querySelector('#tProc tr[data-key="g:b:worker"] .exp').click();
        await tick();
        const kids = [...document.querySelectorAll('#tProc tr.child')];
        const span = kids[0].querySelector('.mono');
        return [kids.map(r => r.dataset.key).sort(), span.textContent, getComputedStyle(span).direction,
                document.querySelector('#cmdbar [data-act=expandall]').textContent])")),
        (json{json{"p:31", "p:32", "p:33"}, "worker --id x", "ltr", "Collapse all"}));
  });
}

TEST(SysmonViews, PropertiesCopyMenuPriorityAndRun) {
  use_locale("en_US.UTF-8");
  fake_machine m;
  worker_machine(m);
  recorded_kills kills;
  run_shell_in_process(fixture_options(m, kills), [&](shell_driver& shell) {
    wait_page_started(shell);
    // Priority and run are stubbed: the fixture pids are not ours and no program may start.
    must(shell.eval("main", stub_calls_js({{"sysmon_app_windows", {{"pids", json::array()}}},
                                           {"sysmon_priority",
                                            {"$each",
                                             {{"31", {{"ok", true}}},
                                              {"32", {{"$reject", "no"}}},
                                              {"33", {{"$reject", "no"}}},
                                              {"50", {{"$reject", "no"}}}}}},
                                           {"sysmon_run", {{"ok", true}}},
                                           {"velto_window_ctl", {{"ok", true}}}})));
    must(shell.eval("main", "await tick(); return true"));

    // The context menu of one process, kept 6 px from the window's far edges.
    EXPECT_EQ(must(shell.eval("main", R"(
        const row = document.querySelector('#tProc tr[data-key="g:b:lonely"]');
        row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: innerWidth - 2,
                                                          clientY: innerHeight - 2 }));
        const box = document.getElementById('ctx').getBoundingClientRect();
        return [[...document.querySelectorAll('#ctx > *')]
            .map(e => e.className === 'sep' ? '-' : e.textContent),
                Math.round(innerWidth - box.right), Math.round(innerHeight - box.bottom)])")),
              (json{json{"End task", "End process tree", "-", "Copy name", "Copy PID", "Copy command line",
                         "-", "Efficiency mode", "Priority: Low", "Priority: Normal", "Priority: High", "-",
                         "Properties"},
                    6, 6}));
    // A group of several: no tree, no PID, no command line, no properties.
    EXPECT_EQ(must(shell.eval("main", R"(document.getElementById('ctx').hidden = true;
        document.querySelector('#tProc tr[data-key="g:b:worker"]')
            .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 20, clientY: 20 }));
        return [...document.querySelectorAll('#ctx > *')]
            .map(e => e.className === 'sep' ? '-' : e.textContent))")),
              (json{"End task", "-", "Copy name", "-", "Efficiency mode", "Priority: Low", "Priority: Normal",
                    "Priority: High"}));

    // Priority: one success of three is a change; none is a failure.
    auto priority = [&](const std::string& key, const std::string& level) {
      return must(
          shell.eval("main", "document.getElementById('ctx').hidden = true; S.sel = " + json(key).dump() +
                                 "; __seen = []; await setPriority(" + json(level).dump() +
                                 "); return [document.getElementById('toast').textContent, "
                                 "__seen.filter(c => c[0] === 'sysmon_priority').map(c => c[1]).sort((a, b) "
                                 "=> a.pid - b.pid)]"));
    };
    EXPECT_EQ(priority("g:b:worker", "high"),
              (json{"Priority changed.", json{{{"pid", 31}, {"level", "high"}},
                                              {{"pid", 32}, {"level", "high"}},
                                              {{"pid", 33}, {"level", "high"}}}}));
    EXPECT_EQ(priority("p:50", "low"), (json{"Could not change the priority — more rights may be needed.",
                                             json{{{"pid", 50}, {"level", "low"}}}}));

    // Efficiency asks first, unless the option is off.
    EXPECT_EQ(
        must(shell.eval("main", "S.sel = 'p:50'; __seen = []; runAction('eff');" + std::string(dialog_js))),
        (json{"Turn on efficiency mode for «lonely»?",
              "Its priority is lowered so everything else stays smooth. If it becomes slow, set it back to "
              "normal.",
              json{"Cancel", "Efficiency mode*"}}));
    EXPECT_EQ(must(shell.eval("main", R"(closeDialog(); const before = __seen.length; S.opt.askEff = false;
        runAction('eff'); )" + until_js("__seen.length > before") +
                                          R"( S.opt.askEff = true;
        return [before, document.getElementById('scrim').hidden, __seen.map(c => c[1].level)])")),
              (json{0, true, json{"efficiency"}}));

    // Properties of one process.
    EXPECT_EQ(
        must(shell.eval("main", R"(S.sel = 'p:50'; runAction('props');
        const rows = [...document.querySelectorAll('#dlg .props tr')]
            .map(r => r.cells[0].textContent + '=' + r.cells[1].textContent);
        const head = document.querySelector('#dlg h2').textContent;
        return [head, rows.filter(r => /^(PID|Parent PID|Command line|Status)=/.test(r)),
                [...document.querySelectorAll('#dlg .foot button')].map(b => b.textContent)])")),
        (json{"lonely",
              json{"PID=50", "Parent PID=1 (systemd)", "Status=Waiting", "Command line=/usr/bin/lonely -v"},
              json{"Copy command line", "Close"}}));

    // Copy: "Copied." only when the copy happened; a refused fallback says nothing.
    auto copy = [&](const std::string& exec_result) {
      return must(
          shell.eval("main", R"(closeDialog(); toast(''); document.getElementById('toast').hidden = true;
          const real = document.execCommand; let copied = null;
          Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
          document.execCommand = (c) => { copied = document.querySelector('textarea.clip').value; return )" +
                                 exec_result + R"(; };
          await copyText('lonely');
          document.execCommand = real;
          const box = document.getElementById('toast');
          return [copied, box.hidden ? null : box.textContent,
              document.querySelectorAll('textarea').length])"));
    };
    EXPECT_EQ(copy("true"), (json{"lonely", "Copied.", 0}));
    EXPECT_EQ(copy("false"), (json{"lonely", nullptr, 0}));

    // Run: Enter presses Run; the window minimises only with the option on; a refusal shows its text.
    // The run's answer is taken within the task that asked, so one task after the call has gone out
    // shows all that follows from it.
    auto run = [&](const std::string& setup) {
      return must(shell.eval("main", setup + R"(; __seen = []; runAction('run');
          const input = document.querySelector('#dlg input');
          )" + until_js("document.activeElement === input") +
                                         R"(
          const focused = document.activeElement === input;
          input.value = 'xterm -e top';
          input.dispatchEvent(new KeyboardEvent('keydown',
              { key: 'Enter', bubbles: true, cancelable: true }));
          )" + until_js("__seen.some(c => c[0] === 'sysmon_run')") +
                                         R"(
          return [focused, input.dir, input.getAttribute('autocomplete'), input.getAttribute('spellcheck'),
                  document.getElementById('scrim').hidden,
                      __seen, document.getElementById('toast').textContent])"));
    };
    EXPECT_EQ(run("S.opt.minimizeOnUse = true; toast('')"),
              (json{true, "ltr", "off", "false", true,
                    json::array({json::array({"sysmon_run", {{"cmd", "xterm -e top"}}}),
                                 json::array({"velto_window_ctl", {{"op", "minimize"}}})}),
                    ""}));
    EXPECT_EQ(run("S.opt.minimizeOnUse = false; toast('')"),
              (json{true, "ltr", "off", "false", true,
                    json::array({json::array({"sysmon_run", {{"cmd", "xterm -e top"}}})}), ""}));
    EXPECT_EQ(
        run("S.opt.minimizeOnUse = true; toast(''); __stub.sysmon_run = { $reject: 'cannot start it' }"),
        (json{true, "ltr", "off", "false", true,
              json::array({json::array({"sysmon_run", {{"cmd", "xterm -e top"}}})}), "cannot start it"}));
  });
  std::lock_guard hold(kills.lock);
  EXPECT_TRUE(kills.args.empty());
}

// A copy of sleep under a name of its own, our child, ended through the page.
TEST(SysmonViews, ARealChildEndedThroughThePageIsGone) {
  use_locale("en_US.UTF-8");
  named_sleeper victim("velto-victim");
  ASSERT_GT(victim.pid, 0);
  const pid_t child = victim.pid;

  bool reaped = false;
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    // Found by its name through the search box, as a user would among all the machine's processes.
    std::string row = "document.querySelector('#tProc tr[data-key$=\":velto-victim\"]')";
    must(shell.eval("main", R"(const q = document.getElementById('q');
        q.value = 'velto-victim'; q.dispatchEvent(new Event('input'));)"));
    ASSERT_TRUE(shell.wait_for("main", "await tick(); return !!" + row, 10s));
    EXPECT_EQ(must(shell.eval("main", row + ".click();" + key_js("Delete") +
                                          R"(const title = document.querySelector('#dlg h2').textContent;
        const before = document.getElementById('toast').textContent;
        document.querySelector('#dlg .foot .primary').click();
        )" + until_js("document.getElementById('toast').textContent !== before") +
                                          R"(
        return [title, document.getElementById('toast').textContent])")),
              (json{"End «velto-victim»?", "1 process(es) ended."}));
    for (int i = 0; i < 200 && !reaped; ++i) {
      int status = 0;
      pid_t got = waitpid(child, &status, WNOHANG);
      if (got == child) {
        reaped = true;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      } else if (got < 0 && errno == ECHILD) {
        reaped = true;  // the shell's own child watch collected it first
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child)));
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    EXPECT_TRUE(reaped);
    EXPECT_TRUE(shell.wait_for("main", "await tick(); return !" + row, 5s));
  });
  victim.end(reaped);
}

}  // namespace
