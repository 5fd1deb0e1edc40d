// The System Monitor page's tooltips under a real pointer: the page's own, never the engine's window; one
// stays with its row key across refreshes, and lies below the dialog layer and the row menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

constexpr const char* tip_js =
    "const tip = document.getElementById('tip'); return tip.hidden ? null : tip.textContent";

// Whether any of the engine's tooltip windows is shown.
bool engine_tooltip_shown(shell_driver& shell) {
  return shell.on_main([] {
    bool shown = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
      if (std::string(G_OBJECT_TYPE_NAME(w->data)) == "GtkTooltipWindow" &&
          gtk_widget_get_visible(GTK_WIDGET(w->data)))
        shown = true;
    g_list_free(all);
    return shown;
  });
}

// Rests the pointer on the element that `selector` finds until the page shows a tooltip; a busy machine
// may take another move.
bool tip_shows(shell_driver& shell, const std::string& selector) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto [x, y] = centre_of(shell, selector);
    shell.pointer("main", "move", x + attempt + 1, y);
    if (shell.wait_for("main", "return document.getElementById('tip').hidden === false", 3s)) return true;
  }
  return false;
}

TEST(SysmonTips, ATooltipGoesWithItsRowAndLiesBelowDialogsAndTheMenu) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    // Three single processes, busiest first: alpha, gamma, beta.
    must(shell.eval("main", "go('processes'); S.sort.processes = ['cpu', -1];" +
                                fake_procs_js({"alpha:5", "gamma:3", "beta:1"}) + painted_js +
                                "return true"));
    const std::string alpha = "#tProc tr[data-key='g:b:alpha'] td:first-child";
    ASSERT_TRUE(tip_shows(shell, alpha));
    EXPECT_EQ(must(shell.eval("main", tip_js)), "alpha");
    EXPECT_FALSE(engine_tooltip_shown(shell));

    // A refresh that keeps the row in place keeps its tooltip.
    must(shell.eval("main", "S.procs[0].cpu = 6; render(); return true"));
    EXPECT_EQ(must(shell.eval("main", tip_js)), "alpha");
    // One that moves another row under the pointer takes it away; a move there shows that row's own.
    must(shell.eval("main", "S.procs.find(p => p.name === 'beta').cpu = 9; render(); return true"));
    EXPECT_EQ(must(shell.eval("main", "return document.querySelector('#tProc tr.grp').dataset.key")),
              "g:b:beta");
    EXPECT_EQ(must(shell.eval("main", tip_js)), nullptr);
    ASSERT_TRUE(tip_shows(shell, "#tProc tr[data-key='g:b:beta'] td:first-child .tile"));
    EXPECT_EQ(must(shell.eval("main", tip_js)), "beta");

    // Below the menu and the dialog layer, and gone when either opens.
    EXPECT_EQ(must(shell.eval(
                  "main", R"(const z = (id) => Number(getComputedStyle(document.getElementById(id)).zIndex);
        return [z('tip') < z('ctx'), z('tip') < z('scrim')])")),
              (json{true, true}));
    must(shell.eval("main", R"(const row = document.querySelector('#tProc tr[data-key="g:b:beta"]');
        const box = row.getBoundingClientRect();
        row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
            clientX: box.left + 30, clientY: box.top + 10 }));
        return true)"));
    EXPECT_EQ(must(shell.eval("main", "return document.getElementById('ctx').hidden")), false);
    EXPECT_EQ(must(shell.eval("main", tip_js)), nullptr);
    must(shell.eval("main", "hideMenu(); return true"));
    ASSERT_TRUE(tip_shows(shell, alpha));
    must(shell.eval("main", "runAction('run'); return true"));
    EXPECT_EQ(must(shell.eval("main", "return document.getElementById('scrim').hidden")), false);
    EXPECT_EQ(must(shell.eval("main", tip_js)), nullptr);
    must(shell.eval("main", "closeDialog(); return true"));
  });
}

}  // namespace
