// The System Monitor views in the real shell: grouping and the end dialogs on a fixture machine whose
// signals only reach a record, a real child of the test ended through the page, the charts' direction,
// the series length, tile filters, the app history's saving, and the table views. PNG snapshots of the
// processes and performance views go to /tmp for a look.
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
using velto::test::dialog_js;
using velto::test::key_js;
using velto::test::must;
using velto::test::named_sleeper;
using velto::test::run_options;
using velto::test::run_shell_in_process;
using velto::test::shell_driver;
using velto::test::stub_calls_js;
using velto::test::until_js;
using velto::test::use_locale;
using namespace std::chrono_literals;

void wait_started(shell_driver& shell) {
  velto::test::wait_page_started(shell);
}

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
    wait_started(shell);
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
    wait_started(shell);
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
    wait_started(shell);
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

// A long table draws only the rows in view: its padding keeps the whole list's scroll height, the last
// row lands at the bottom edge, the keys walk into rows not drawn yet, and a refresh that changes one row
// leaves the other drawn rows in place.
TEST(SysmonViews, ALongTableDrawsTheRowsInView) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
    must(shell.eval("main", R"(
        const procs = [];
        for (let i = 0; i < 1000; i++)
          procs.push({ pid: 200000 + i, name: 'job' + String(i).padStart(4, '0'), user: 'nobody-here',
                       cpu: 0, mem: 1048576, status: 'sleeping', readRate: 0, writeRate: 0 });
        S.procs = procs; S.appPids = new Set(); S.sel = null;
        go('processes');
        return true)"));
    const std::string wrap = "document.getElementById('tProc').parentElement";
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(;
        const body = BODIES.tProc;
        const drawn = [...document.querySelectorAll('#tProc tbody tr')];
        const wrong = drawn.filter(r => !r.classList.contains('pad'))
            .filter(r => r.offsetHeight !== (r.classList.contains('section') ? 40 : 30));
        return [body.rows.length, drawn.length < 60, wrong.length,
                wrap.scrollHeight - document.querySelector('#tProc thead').offsetHeight])")),
              (json{1001, true, 0, 40 + 1000 * 30}));

    must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = wrap.scrollHeight;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === wrap.scrollTop") +
                                " return true"));
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(;
        const rows = document.querySelectorAll('#tProc tbody tr[data-key]');
        const last = rows[rows.length - 1];
        return [last.dataset.key,
                Math.round(wrap.getBoundingClientRect().bottom - last.getBoundingClientRect().bottom),
                wrap.scrollHeight - document.querySelector('#tProc thead').offsetHeight])")),
              (json{"g:b:job0999", 0, 40 + 1000 * 30}));

    // Back from another view halfway down, the rows drawn at once cover the whole view.
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = 15000;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === wrap.scrollTop") +
                                          R"(
        go('details'); await new Promise(r => requestAnimationFrame(r)); go('processes');
        const rows = [...document.querySelectorAll('#tProc tbody tr[data-key]')];
        const head = document.querySelector('#tProc thead th').getBoundingClientRect();
        const view = wrap.getBoundingClientRect();
        return [wrap.scrollTop > 10000, rows[0].getBoundingClientRect().top <= head.bottom,
                rows[rows.length - 1].getBoundingClientRect().bottom >= view.bottom])")),
              (json{true, true, true}));
    EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-en-processes-scrolled.png"));

    // From no selection, 40 steps down from the top reach the 40th group, drawn and below the head.
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = 0;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === wrap.scrollTop") +
                                          R"(
        document.activeElement.blur();
        for (let i = 0; i < 40; i++)
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        const row = document.querySelector('#tProc tr.sel');
        const head = document.querySelector('#tProc thead th').getBoundingClientRect();
        const box = row.getBoundingClientRect(), view = wrap.getBoundingClientRect();
        return [S.sel, row.dataset.key, box.top >= head.bottom && box.bottom <= view.bottom + 0.5])")),
              (json{"g:b:job0039", "g:b:job0039", true}));

    EXPECT_EQ(must(shell.eval("main", R"(
        const before = [...document.querySelectorAll('#tProc tbody tr[data-key]')];
        const changed = before[3].dataset.key;
        S.procs.find(p => 'g:b:' + p.name === changed).cpu = 55;
        render();
        const after = [...document.querySelectorAll('#tProc tbody tr[data-key]')];
        const kept = after.filter((r, i) => r === before[i]).length;
        return [after.length === before.length, kept === before.length - 1,
                after[3].dataset.key === changed, after[3].cells[2].textContent])")),
              (json{true, true, true, "55.0%"}));

    // A new order changes every drawn row: the rows stay, and read as a body drawn afresh would.
    EXPECT_EQ(must(shell.eval("main", R"(
        const table = document.getElementById('tProc');
        const rows = () => [...table.tBodies[0].rows];
        const read = () => rows().map(r => [r.getAttribute('data-key'), r.className, r.innerHTML]);
        const before = rows();
        S.sort.processes = ['name', -1];
        render();
        const after = rows(), patched = read();
        delete DRAWN.tProc;
        drawRows(table, true);
        const keys = patched.map(r => r[0]).filter(Boolean);
        return [after.length === before.length, after.every((r, i) => r === before[i]),
                JSON.stringify(patched) === JSON.stringify(read()), keys.length > 20,
                keys.every((k, i) => i === 0 || k < keys[i - 1])])")),
              (json{true, true, true, true, true}));
  });
}

// ---- performance

TEST(SysmonViews, ChartsSeriesTilesAndSnapshots) {
  for (const char* lang : {"en_US.UTF-8", "fa_IR.UTF-8"}) {
    SCOPED_TRACE(lang);
    use_locale(lang);
    const bool rtl = lang[0] == 'f';
    run_shell_in_process({}, [&](shell_driver& shell) {
      wait_started(shell);
      // The newest sample at the trailing edge: probes at the top corners of a chart whose last value is
      // the maximum and every other 0.
      EXPECT_EQ(must(shell.eval("main", R"(
          const c = document.createElement('canvas');
          c.style.cssText = 'width:200px;height:100px;position:fixed;top:0;left:0';
          document.body.append(c);
          const data = Array(58).fill(0).concat(100, 100);
          draw(c, [{ data, color: '#ff0000' }], 100, false);
          const g = c.getContext('2d');
          const r = window.devicePixelRatio || 1;
          const alpha = (x) => g.getImageData(x, Math.round(2 * r), 1, 1).data[3];
          const out = [alpha(c.width - 2) > 0, alpha(1) > 0, c.width === Math.round(200 * r)];
          c.remove();
          return out)")),
                (json{!rtl, rtl, true}));

      // 61 refreshes leave 60 samples in every series.
      EXPECT_EQ(must(shell.eval("main", R"(for (let i = 0; i < 61; i++) await tick();
          const h = S.hist;
          const lists = [h.cpu, h.mem, h.diskR, h.diskW, h.temp, ...h.cores,
                         ...Object.values(h.net).flatMap(n => [n.rx, n.tx])];
          return [...new Set(lists.map(l => l.length))])")),
                (json{60}));

      // Runs a step, lets it paint, and keeps a snapshot under /tmp.
      auto shot = [&](const std::string& step, const std::string& name) {
        must(shell.eval("main", step + "; await new Promise(r => requestAnimationFrame(() => "
                                       "requestAnimationFrame(r))); return true"));
        EXPECT_TRUE(shell.snapshot(
            "main", std::string("/tmp/velto-sysmon-") + (rtl ? "fa" : "en") + "-" + name + ".png"));
      };
      const std::string theme = "applyTheme(); render()";
      shot("go('performance')", "performance");
      shot("S.theme = 'dark'; " + theme, "performance-dark");
      shot("go('processes')", "processes-dark");
      shot("S.theme = 'light'; " + theme, "processes-light");
      if (rtl) return;

      // Interfaces: the virtual and the ninth busiest get no tile; a 3.4 MB/s peak gives 5,000,000.
      EXPECT_EQ(must(shell.eval("main", R"(
          const nets = ['docker0', 'veth12', 'lo', 'br-3f', 'tap1', 'Loopback Pseudo'].map(
              (name) => ({ name, virtual: false, rx_total: 1e12, tx_total: 0, rx_per_s: 0, tx_per_s: 0 }));
          nets.push({ name: 'wlan9', virtual: true, rx_total: 1e12, tx_total: 0 });
          for (let i = 1; i <= 9; i++)
            nets.push({ name: 'eth' + i, virtual: false, rx_total: i * 1000, tx_total: i,
                rx_per_s: 0, tx_per_s: 0 });
          S.snap = Object.assign({}, S.snap, { networks: nets, temps: [] });
          S.gpus = [];
          S.hist.net.eth5 = { rx: [0, 3400000, 1000], tx: [0, 200, 0] };
          go('performance');
          const ids = [...document.querySelectorAll('#perfList .ptile')].map(t => t.dataset.tile);
          document.querySelector('#perfList .ptile[data-tile="net:eth5"]').click();
          const max = document.querySelector('#perfMain .pmax').textContent;
          const gone = (S.snap = Object.assign({}, S.snap, { networks: [] }), render(), S.perfSel);
          return [ids, max, gone])")),
                (json{json{"cpu", "mem", "disk", "net:eth9", "net:eth8", "net:eth7", "net:eth6", "net:eth5",
                           "net:eth4", "net:eth3", "net:eth2"},
                      "40.0 Mbps", "cpu"}));

      // Disk rates that stay 0 scale to 1; a card's engines in their order; the per-core grid.
      EXPECT_EQ(must(shell.eval("main", R"(
          S.hist.diskR = Array(60).fill(0); S.hist.diskW = Array(60).fill(0);
          document.querySelector('#perfList .ptile[data-tile="disk"]').click();
          const diskMax = document.querySelector('#perfMain .pmax').textContent;
          takeGpus(S, { gpus: [{ id: 'c0', name: 'Card', util: 40, temp: 51,
              ded_total: 1073741824, ded_used: 1,
                                 engines: { VideoEncode: 2, '3D': 1, VideoDecode: 3 } }], procs: {} });
          render();
          document.querySelector('#perfList .ptile[data-tile="gpu:c0"]').click();
          const tile = document.querySelector('#perfList .ptile[data-tile="gpu:c0"]');
          const engines = [...document.querySelectorAll('#perfMain .engines .line span:first-child')]
              .map(e => e.textContent);
          document.querySelector('#perfList .ptile[data-tile="cpu"]').click();
          document.querySelector('#perfMain [data-act=percore]').click();
          const cores = document.querySelectorAll('#perfMain canvas.chart-core').length;
          const toggle = document.querySelector('#perfMain [data-act=percore]').textContent;
          document.querySelector('#perfMain [data-act=percore]').click();
          return [diskMax, tile.querySelector('.pname').textContent,
              tile.querySelector('.psum').textContent, engines,
                  cores === S.hist.cores.length && cores > 0, toggle, localStorage['vl.sysmon.perCore']])")),
                (json{"1 B/s", "GPU 0", "Card · 40% (51°)", json{"3D", "Video decode", "Video encode"}, true,
                      "Overall utilization", "false"}));

      // A card with shared memory only: its memory chart follows shared_used against shared_total. The
      // line of 3 of 4 GiB lies a quarter down the chart (the first run of drawn pixels in the newest
      // column; grid lines are one pixel high).
      EXPECT_EQ(must(shell.eval("main", R"(
          const card = { id: 'c1', name: 'Shared', util: 5, shared_total: 4 * 1073741824,
                         shared_used: 3 * 1073741824, ded_used: 0, engines: {} };
          for (let i = 0; i < 3; i++) takeGpus(S, { gpus: [card], procs: {} });
          render();
          document.querySelector('#perfList .ptile[data-tile="gpu:c1"]').click();
          const c = document.querySelector('#perfMain .chart-gmem');
          const g = c.getContext('2d');
          const column = g.getImageData(c.width - 3, 0, 1, c.height).data;
          let top = -1;
          for (let y = 0; y + 2 < c.height && top < 0; y++)
            if (column[4 * y + 3] && column[4 * y + 7] && column[4 * y + 11]) top = y;
          return [document.querySelector('#perfMain .gmax').parentElement.firstChild.textContent,
                  document.querySelector('#perfMain .gmax').textContent,
                  Math.abs(top - c.height / 4) <= 3])")),
                (json{"Shared GPU memory", "4.0 GB", true}));

      // A refresh rewrites the figures under the chart in place: the same elements, reading as a body
      // drawn afresh, the composition bar at the new share.
      EXPECT_EQ(must(shell.eval("main", R"(
          const gib = 1073741824;
          const use = (used) => {
            S.snap = Object.assign({}, S.snap, { memory: { total: 8 * gib, used: used * gib,
                available: (8 - used) * gib, swap_total: 0, swap_used: 0 } });
            render();
          };
          document.querySelector('#perfList .ptile[data-tile="mem"]').click();
          use(2);
          const body = document.querySelector('#perfMain .pbody');
          const before = [...body.querySelectorAll('*')];
          use(6);
          const after = [...body.querySelectorAll('*')];
          const fresh = document.createElement('template');
          fresh.innerHTML = detailBody(perfTiles().find((x) => x.id === 'mem'));
          return [after.length === before.length && after.every((e, i) => e === before[i]),
                  body.innerHTML === fresh.innerHTML, body.querySelector('.fig').textContent,
                  body.querySelector('.composition i').style.width])")),
                (json{true, true, "In use6.0 GB", "75%"}));
    });
  }
}

// ---- app history

TEST(SysmonViews, AppHistorySavesEvery30SecondsAndClears) {
  use_locale("en_US.UTF-8");
  run_options options;
  // A clock of the test's own, in place before the page's script runs.
  options.scripts = {"window.__now = 1700000000000; Date.now = () => window.__now;"};
  run_shell_in_process(options, [&](shell_driver& shell) {
    wait_started(shell);
    const std::string stored = "JSON.parse(localStorage['vl.sysmon.usage'] || 'null')";
    // The first accumulation saved; later ones wait for 30 s since that save.
    EXPECT_EQ(must(shell.eval("main", "const s = " + stored + R"(;
        return [s !== null, s && s.since, S.usageSavedAt])")),
              (json{true, 1700000000, 1700000000000}));
    const std::string marked = "('marker' in " + stored + ".apps)";
    EXPECT_EQ(must(shell.eval("main",
                              "S.usage.apps.marker = { cpu: 5, read: 0, write: 0 };"
                              "window.__now += 29000; await tick(); const a = " +
                                  marked +
                                  ";"
                                  "window.__now += 1001; await tick(); return [a, " +
                                  marked + "]")),
              (json{false, true}));

    // Rows need one processor second; the search filters by name.
    EXPECT_EQ(must(shell.eval("main", R"(S.usage = { since: 1700000000, apps: {
            short: { cpu: 0.9, read: 1, write: 1 }, Longer: { cpu: 3661, read: 2048, write: 0 },
            mid: { cpu: 1, read: 0, write: 0 } } };
        go('history');
        const rows = () => [...document.querySelectorAll('#tHistory tbody tr')]
            .map(r => [...r.cells].map(c => c.textContent.trim()));
        const all = rows();
        S.q = 'LONG'; render(); const found = rows(); S.q = ''; render();
        return [all, found])")),
              (json{json{json{"Longer", "01:01:01", "2.0 KB", "0 B"}, json{"mid", "00:00:01", "0 B", "0 B"}},
                    json{json{"Longer", "01:01:01", "2.0 KB", "0 B"}}}));
    EXPECT_EQ(must(shell.eval("main", R"(window.__now = 1700000500000;
        document.querySelector('#cmdbar [data-act=clearhist]').click();
        return [)" + stored + R"(, document.querySelector('#tHistory tbody').textContent])")),
              (json{{{"since", 1700000500}, {"apps", json::object()}}, "Nothing found."}));
  });
}

// ---- users, details, services, start-up

TEST(SysmonViews, UsersDetailsServicesAndStartup) {
  use_locale("en_US.UTF-8");
  run_shell_in_process(
      {}, [&](shell_driver& shell) {
        wait_started(shell);
        // 1,000 processes of one user, expanded, show the 400 busiest; those without a user sum under "—".
        EXPECT_EQ(must(shell.eval("main", R"(
        const procs = [];
        for (let i = 0; i < 1000; i++)
          procs.push({ pid: 100000 + i, name: 'job' + i, user: 'alice', cpu: i / 10, mem: 1048576,
              status: 'sleeping',
                       readRate: 0, writeRate: 0 });
        procs.push({ pid: 99001, name: 'orphan', cpu: 1, mem: 0, readRate: 0, writeRate: 0 },
                   { pid: 99002, name: 'orphan2', user: '', cpu: 2, mem: 0, readRate: 0, writeRate: 0 });
        S.procs = procs;
        go('users');
        const groups = [...document.querySelectorAll('#tUsers tr.grp')]
            .map(r => r.cells[0].textContent.trim() + ' ' + r.cells[1].textContent);
        document.querySelector('#tUsers tr[data-key="u:—"]').click();
        runAction('end');
        const body = document.querySelector('#dlg p').textContent;
        closeDialog();
        S.open['u:alice'] = true; render();
        // The table lists every row but draws only those in view.
        const kids = BODIES.tUsers.rows.map(r => r.key).filter(k => k.startsWith('p:'));
        const drawn = document.querySelectorAll('#tUsers tr.child').length;
        return [groups, kids.length, kids[0], kids[399], drawn > 0 && drawn < 100, body])")),
                  (json{json{"alice 1,000", "— 2"}, 400, "p:100999", "p:100600", true,
                        "All 2 processes of this app will end. Unsaved data will be lost."}));

        // Details: the Read column sorts by the computed rate, not the byte count of the reply.
        EXPECT_EQ(must(shell.eval("main", R"(
        S.procs = [{ pid: 7001, name: 'a', read: 900, readRate: 10 },
            { pid: 7002, name: 'b', read: 10, readRate: 900 },
                   { pid: 7003, name: 'c', read: 500, readRate: 500 }];
        go('details');
        document.querySelector('#tDetails th[data-sort="details:rdps"]').click();
        const keys = () => [...document.querySelectorAll('#tDetails tbody tr')].map(r => r.dataset.key);
        const first = keys();
        return [document.querySelectorAll('#tDetails thead th').length, first])")),
                  (json{11, json{"p:7002", "p:7003", "p:7001"}}));

        // Services from a reply: the state and start-type rules.
        must(shell.eval(
            "main",
            stub_calls_js({{"sysmon_services",
                            {{"services",
                              {{{"Name", "a"}, {"Status", "active/exited"}, {"StartType", "enabled-auto"}},
                               {{"Name", "b"}, {"Status", "inactive/dead"}, {"StartType", "masked"}},
                               {{"Name", "c"}, {"Status", "activating/start"}, {"StartType", "manual"}},
                               {{"Name", "d"}, {"Status", "reloading/reload"}, {"StartType", "loaded"}},
                               {{"Name", "e"}, {"Status", "failed"}, {"StartType", "disabled"}},
                               {{"Name", "f"}, {"DisplayName", "<b>x</b>"}}}}}},
                           {"sysmon_startup",
                            {{"startup",
                              {{{"Name", "on"}, {"Command", "a"}, {"Location", "/etc/xdg/autostart"}},
                               {{"Name", "off"}, {"Command", "b"}, {"Enabled", false}},
                               {{"Name", "zero"}, {"Command", "c"}, {"Enabled", 0}}}}}}})));
        const std::string cells =
            R"(const cells = (id) => [...document.querySelectorAll('#' + id + ' tbody tr')]
        .map(r => [...r.cells].map(c => c.textContent).join('|'));)";
        EXPECT_EQ(
            must(shell.eval("main", cells + R"(go('services'); )" + until_js("!S.loading.services") + R"(
        return cells('tServices'))")),
            (json{"a||Running|Automatic", "b||Stopped|Disabled", "c||Other|Manual", "d||Other|loaded",
                  "e||Stopped|Disabled", "f|<b>x</b>|Other|—"}));
        EXPECT_EQ(must(shell.eval("main", cells + R"(go('startup'); )" + until_js("!S.loading.startup") + R"(
        return [cells('tStartup'),
            [...document.querySelectorAll('#cmdbar button')].map(b => b.dataset.act)])")),
                  (json{json{"off|b||Disabled", "on|a|/etc/xdg/autostart|Enabled", "zero|c||Enabled"},
                        json{"run", "refresh"}}));

        // A single object is a list of one; a failure and a missing list give the empty texts; Refresh
        // reloads.
        EXPECT_EQ(must(shell.eval("main", cells + R"(
        __stub.sysmon_services = { services: { Name: 'only', Status: 'running' } };
        go('services'); document.querySelector('#cmdbar [data-act=refresh]').click();
        )" + until_js("!S.loading.services") + R"(
        const one = cells('tServices');
        __stub.sysmon_services = { $reject: 'no systemctl' };
        document.querySelector('#cmdbar [data-act=refresh]').click();
        )" + until_js("!S.loading.services") + R"(
        const failed = cells('tServices');
        __stub.sysmon_startup = {};
        go('startup'); document.querySelector('#cmdbar [data-act=refresh]').click();
        )" + until_js("!S.loading.startup") + R"(
        return [one, failed, cells('tStartup')])")),
                  (json{json{"only||Running|—"}, json{"The list of services could not be read."},
                        json{"No startup apps found."}}));
      });
}

}  // namespace
