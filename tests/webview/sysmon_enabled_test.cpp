// The System Monitor page's actions say when they cannot act: the command bar and the row menu follow
// what the selection gives after every render and refresh, without a click.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// The selection actions of the command bar, each with "+" when enabled and "-" when disabled.
constexpr const char* bar_js = R"(
    return [...document.querySelectorAll('#cmdbar button')]
        .filter(b => ['eff', 'end', 'tree', 'props'].includes(b.dataset.act))
        .map(b => b.dataset.act + (b.disabled ? '-' : '+')).join(' ');)";

// Types `text` into the search box as a user does and waits until the view is drawn for it.
std::string search_js(const std::string& text) {
  return "const q = document.getElementById('q'); q.value = " + json(text).dump() +
         "; q.dispatchEvent(new Event('input'));" + until_js("S.q === q.value.trim()") + painted_js;
}

TEST(SysmonEnabled, TheBarFollowsWhatTheSelectionGives) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    struct step {
      const char* view;
      std::string key;  // the row clicked first, with the search empty
      std::string search;
      const char* bar;
    };
    const std::vector<step> steps = {
        {"processes", "g:b:alpha", "", "eff+ end+ tree- props-"},
        {"processes", "g:b:beta", "", "eff+ end+ tree+ props+"},
        // Hidden by the search, and back when it is cleared.
        {"processes", "g:b:beta", "alpha", "eff- end- tree- props-"},
        {"processes", "g:b:beta", "", "eff+ end+ tree+ props+"},
        // The search leaves one member of three: that one can be ended as a tree and shown.
        {"processes", "g:b:alpha", "900001", "eff+ end+ tree+ props+"},
        {"details", "p:900003", "", "eff+ end+ tree+ props+"},
        {"details", "p:900003", "alpha", "eff- end- tree- props-"},
        {"users", "u:tester", "", "end+ props-"},
        {"users", "u:tester", "no-such-process", "end- props-"},
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(std::string(s.view) + " " + s.key + " '" + s.search + "'");
      must(shell.eval("main", search_js("") + "go('" + s.view + "');" +
                                  fake_procs_js({"alpha:1:3", "beta:2:1"}) +
                                  "document.querySelector('tr[data-key=\"' + " + json(s.key).dump() +
                                  " + '\"]').click(); return true"));
      must(shell.eval("main", search_js(s.search) + "return true"));
      EXPECT_EQ(must(shell.eval("main", bar_js)), s.bar);
      if (s.bar[std::string(s.bar).find("end") + 3] == '-') {
        // Neither the key nor a click on the disabled button asks anything.
        must(shell.eval("main", key_js("Delete") +
                                    "document.querySelector('#cmdbar [data-act=end]').click(); return true"));
        EXPECT_EQ(must(shell.eval("main", dialog_js)), nullptr);
      }
    }
    must(shell.eval("main", search_js("") + "return true"));
  });
}

// Whether the open row menu's buttons are all enabled ("+"), all disabled ("-"), or neither ("mixed").
constexpr const char* menu_js = R"(
    const states = [...document.querySelectorAll('#ctx button')].map(b => b.disabled);
    return document.getElementById('ctx').hidden ? 'closed' : states.every(d => !d) ? '+' :
        states.every(Boolean) ? '-' : 'mixed';)";

// The search hides the row of the open menu and shows it again: the menu's actions go and come back
// with the command bar's.
TEST(SysmonEnabled, AnOpenMenuFollowsTheSearchBothWays) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    must(shell.eval("main", "go('details');" + fake_procs_js({"alpha:1:3", "beta:2:1"}) + R"(
        const row = document.querySelector('#tDetails tr[data-key="p:900003"]');
        row.click();
        const box = row.getBoundingClientRect();
        row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
            clientX: box.left + 20, clientY: box.top + 10}));
        return true)"));
    EXPECT_EQ(must(shell.eval("main", menu_js)), "+");
    for (const auto& [search, bar, menu] : {std::tuple{"alpha", "eff- end- tree- props-", "-"},
                                            std::tuple{"", "eff+ end+ tree+ props+", "+"}}) {
      SCOPED_TRACE(search);
      must(shell.eval("main", search_js(search) + "return true"));
      EXPECT_EQ(must(shell.eval("main", bar_js)), bar);
      EXPECT_EQ(must(shell.eval("main", menu_js)), menu);
    }
  });
}

TEST(SysmonEnabled, AnEndedProcessDisablesTheBarAndTheOpenMenu) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    named_sleeper child("velto-ends-soon");
    ASSERT_GT(child.pid, 0);
    const std::string key = "p:" + std::to_string(child.pid);
    const std::string row = "document.querySelector('#tDetails tr[data-key=\"" + key + "\"]')";
    ASSERT_TRUE(must(shell.eval(
        // The search keeps the child's row in view however many processes the machine runs; it hides
        // nothing the test needs, so an ended process is the only reason left for the row to go.
        "main", "go('details');" + search_js("velto-ends-soon") + "await tick();" +
                    until_js(row + " !== null", 10s) + "const row = " + row +
                    "; if (!row) return false; row.click();"
                    "const box = row.getBoundingClientRect();"
                    "row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true,"
                    " cancelable: true, clientX: box.left + 20, clientY: box.top + 10}));"
                    "return true")));
    EXPECT_EQ(must(shell.eval("main", bar_js)), "eff+ end+ tree+ props+");
    const std::string menu =
        "return [...document.querySelectorAll('#ctx button')].map(b => b.disabled)"
        ".every(Boolean)";
    EXPECT_EQ(must(shell.eval("main", menu)), false);
    child.end();
    // The next refresh no longer finds it: nothing is clicked in between.
    must(shell.eval("main", "await tick();" + until_js(row + " === null", 10s) + "return true"));
    EXPECT_EQ(must(shell.eval("main", bar_js)), "eff- end- tree- props-");
    EXPECT_EQ(must(shell.eval("main", "return document.getElementById('ctx').hidden")), false);
    EXPECT_EQ(must(shell.eval("main", menu)), true);
  });
}

}  // namespace
