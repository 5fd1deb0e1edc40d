// The System Monitor page's end dialogs, opened by the Delete key: which button has the focus.
#include <gtest/gtest.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// Ending a user's processes, or a tree, opens with Cancel focused, so that Delete and then Enter end
// nothing; ending one process still offers its own button first. Kills are answered by a stand-in.
TEST(SysmonLook, EndingManyProcessesOpensWithCancelFocused) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    must(shell.eval("main", R"(
        window.__kills = [];
        const real = window.call;
        window.call = (cmd, args) => cmd === 'sysmon_kill' ? (__kills.push(args), Promise.resolve({ ended: 1 }))
                                                           : real(cmd, args);
        return true)"));
    struct focus_case {
      const char* view;
      const char* select;  // JS giving the row key to select
      bool shift;
      const char* focused;
    };
    const focus_case cases[] = {
        {"users", "S.userGroups.find(g => g.pids.length > 1).key", false, "Cancel"},
        {"details", "'p:' + S.self", true, "Cancel"},
        {"details", "'p:' + S.self", false, "End task"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.view) + " " + c.select + (c.shift ? " shift" : ""));
      auto seen = must(shell.eval(
          "main", std::string("go('") + c.view + "'); S.sel = " + c.select + "; renderCmdbar();" +
                      "document.activeElement.blur();" +
                      "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', shiftKey: " +
                      (c.shift ? "true" : "false") + ", bubbles: true, cancelable: true }));" +
                      R"(const focused = document.activeElement.textContent;
                      document.activeElement.click();)" +
                      until_js("document.getElementById('scrim').hidden") +
                      "return [focused, document.getElementById('scrim').hidden]"));
      EXPECT_EQ(seen, (json{c.focused, true}));
    }
    // Enter on the focused Cancel ended nothing; on the single process's own button it ended it.
    EXPECT_EQ(must(shell.eval("main", "return __kills.length")), 1);
  });
}

}  // namespace
