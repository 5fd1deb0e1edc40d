// Clicks on the System Monitor page, in the real shell with real pointer events, land while the page
// refreshes at its fastest speed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// At the fastest speed, a press lands before a refresh and its release after it: the head sorts, the row
// is selected and a double click opens its group, though the refresh rewrote the head's totals and the
// row's figures in between.
TEST(SysmonLook, ClicksLandAcrossARefresh) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    // Every refresh changes the machine's usage and the share of two processes of a program "aaa-twin"
    // (the first of the shell's user's), so that the head and that row always read differently after it.
    must(shell.eval("main", R"(
        if (!window.__realCall) {
          window.__realCall = window.call;
          let n = 0;
          // No window list: the rows above stay where they are.
          window.call = (cmd, args) => cmd === 'sysmon_app_windows' ? Promise.resolve({ pids: [] }) :
                                       __realCall(cmd, args).then((r) => {
            n++;
            if (cmd === 'sysmon_snapshot' && r && r.cpu) r.cpu.usage = 5 + (n % 80);
            if (cmd === 'sysmon_processes' && r && Array.isArray(r.processes))
              for (const pid of [990101, 990102])
                r.processes.push({ pid, ppid: 1, name: 'aaa-twin', cpu: 1 + (n % 50), mem: 0,
                                   user: (r.processes.find(p => p.pid === r.self) || {}).user,
                                   status: 'sleeping', read: 0, written: 0 });
            return r;
          });
        }
        S.appPids = new Set(); S.speed = 'high'; schedule(); await tick(); return true)"));
    // A busy page may answer the test's look between the quick clicks and the last press slowly: the
    // double-click time is made long enough for that.
    int usual_time = 0;
    ASSERT_TRUE(shell.on_main([&] {
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &usual_time, nullptr);
      g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 5000, nullptr);
      return true;
    }));
    // `clicks` - 1 quick clicks, then a press, a refresh, and the release.
    auto across_a_refresh = [&](const std::string& selector, int clicks = 1) {
      auto [x, y] = centre_of(shell, selector);
      ASSERT_TRUE(shell.pointer("main", "move", x, y));
      for (int i = 1; i < clicks; ++i) {
        ASSERT_TRUE(shell.pointer("main", "press", x, y));
        ASSERT_TRUE(shell.pointer("main", "release", x, y));
      }
      must(shell.eval("main", "const e = document.querySelector(" + json(selector).dump() +
                                  "); window.__before = [S.lastAt, e, e.textContent]; return true"));
      ASSERT_TRUE(shell.pointer("main", "press", x, y));
      // The refresh between the press and the release really rewrote the element pressed on, or the
      // figures under it.
      ASSERT_TRUE(shell.wait_for("main", "return S.lastAt !== __before[0] && !S.busy", 5s));
      EXPECT_EQ(must(shell.eval(
                    "main", "return !__before[1].isConnected || __before[1].textContent !== __before[2]")),
                true);
      ASSERT_TRUE(shell.pointer("main", "release", x, y));
    };
    across_a_refresh("#tProc th[data-sort='processes:cpu']");
    EXPECT_EQ(must(shell.eval("main", "return S.sort.processes")), (json{"cpu", -1}));

    const std::string row = "#tProc tr[data-key='g:a:aaa-twin']";
    must(shell.eval("main", "S.sort.processes = ['name', 1]; render(); " +
                                std::string("document.querySelector(") + json(row).dump() +
                                ").scrollIntoView({block: 'center'}); " + painted_js));
    across_a_refresh(row);
    const std::string seen = "return [S.sel, document.querySelector(" + json(row).dump() +
                             ").classList.contains('sel'), !!S.open['g:a:aaa-twin']]";
    EXPECT_EQ(must(shell.eval("main", seen)), (json{"g:a:aaa-twin", true, false}));
    // A double click whose second release comes after a refresh opens the group.
    must(shell.eval("main", "S.sel = null; render(); return true"));
    across_a_refresh(row, 2);
    EXPECT_EQ(must(shell.eval("main", seen)), (json{"g:a:aaa-twin", true, true}));
    must(shell.eval("main", "S.speed = 'paused'; schedule(); return true"));
    shell.on_main([&] {
      g_object_set(gtk_settings_get_default(), "gtk-double-click-time", usual_time, nullptr);
      return true;
    });
  });
}

}  // namespace
