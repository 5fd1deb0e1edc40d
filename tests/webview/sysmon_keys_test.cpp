// The System Monitor page's keys in the real shell: refresh, view cycling, the rows' arrows beside the
// search box, and a dialog that takes the keys while it is open.
#include <gtest/gtest.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// Counts the page's calls to the shell by command name (the page reaches the shell only through `call`).
constexpr const char* count_calls_js = R"(
    if (!window.__calls) {
      window.__calls = {};
      const real = window.call;
      window.call = (cmd, args) => { __calls[cmd] = (__calls[cmd] || 0) + 1; return real(cmd, args); };
    }
    return true;)";

TEST(SysmonPage, GlobalKeys) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_refreshed(shell);
    must(shell.eval("main", count_calls_js));
    // Once the window is shown (which refreshes too) and paused, only keys start refreshes.
    ASSERT_TRUE(eventually([&] { return window_shown(shell); }, 5s));
    ASSERT_TRUE(shell.wait_for("main", shown_full_js, 10s));
    EXPECT_EQ(must(shell.eval("main", R"(document.querySelector('#cmdbar [data-act=pause]').click();
        )" + until_js("!S.busy") + R"(
        return [localStorage['vl.sysmon.speed'], document.querySelector('#cmdbar [data-act=pause]').textContent])")),
              (json{"\"paused\"", "Resume"}));

    // F5 while a refresh is in flight does nothing; F5 and Ctrl+R while paused refresh once each.
    EXPECT_EQ(
        must(shell.eval("main", "__calls.sysmon_snapshot = 0; tick();" + key_js("F5") + until_js("!S.busy") +
                                    key_js("F5") + until_js("!S.busy") + key_js("r", "{ ctrlKey: true }") +
                                    until_js("!S.busy") + " return __calls.sysmon_snapshot")),
        3);

    // Ctrl+Tab cycles through the views and settings, wrapping both ways.
    auto view = [&](const std::string& key, const std::string& mods) {
      return must(shell.eval(
          "main", key_js(key, mods) + "return document.querySelector('#rail button.on').dataset.view"));
    };
    EXPECT_EQ(view("Tab", "{ ctrlKey: true, shiftKey: true }"), "settings");
    EXPECT_EQ(view("Tab", "{ ctrlKey: true }"), "processes");
    EXPECT_EQ(view("Tab", "{ ctrlKey: true }"), "performance");
    EXPECT_EQ(view("Tab", "{ ctrlKey: true, shiftKey: true }"), "processes");

    // Keyed rows: the view's own when it draws them, else one fixture row for the shell's process.
    must(shell.eval("main", R"(
        if (!document.querySelector('#tProc tbody tr[data-key]')) {
          const row = document.createElement('tr');
          row.dataset.key = 'p:' + S.self;
          row.append(document.createElement('td'));
          document.querySelector('#tProc tbody').append(row);
        }
        return true)"));
    const std::string sel = "document.querySelector('#tProc tr.sel') ? 'selected' : 'none'";
    // While the search box has the focus, the arrows leave the rows alone; Escape clears the search.
    EXPECT_EQ(must(shell.eval("main", R"(const q = document.getElementById('q'); q.focus(); q.value = 'abc';
        )" + key_js("ArrowDown") +
                                          "; const s = " + sel + ";" + key_js("Escape") +
                                          "; return [s, q.value, document.activeElement === q]")),
              (json{"none", "", true}));
    EXPECT_EQ(
        must(shell.eval("main", "document.activeElement.blur();" + key_js("ArrowDown") + "; return [" + sel +
                                    ", document.querySelector('#cmdbar [data-act=end]').disabled]")),
        (json{"selected", false}));

    // With a dialog open only Escape counts.
    EXPECT_EQ(must(shell.eval("main", R"(__calls.sysmon_snapshot = 0;
        dialog('a dialog', [{ text: 'OK', primary: true }]);)" +
                                          key_js("F5") + ";" + key_js("Tab", "{ ctrlKey: true }") +
                                          until_js("!S.busy") + R"(
        const open = !document.getElementById('scrim').hidden;)" +
                                          key_js("Escape") +
                                          R"(; return [open, __calls.sysmon_snapshot,
        document.querySelector('#rail button.on').dataset.view, document.getElementById('scrim').hidden])")),
              (json{true, 0, "processes", true}));
  });
}

}  // namespace
