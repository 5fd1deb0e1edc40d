// The System Monitor page under the real pointer and keyboard, through the X server: which right
// clicks open a menu, and how an open dialog keeps the keyboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"
#include "tests/support/x_input.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// Screen shots of the steps, for a look by eye.
const std::string shots = "/tmp/velto-sysmon-layers-";

struct page_input {
  shell_driver& shell;
  x_session& x;

  // Clicks the centre of what `selector` finds, with `button`, and waits until the page has seen it
  // (the release of a left click, the menu event of a right one): the window manager may hold a click
  // back for a moment while it focuses the window, and keys sent later must not overtake it.
  void click(const std::string& selector, int button = 1) {
    auto [ox, oy] = view_origin(shell);
    auto [cx, cy] = centre_of(shell, selector);
    ASSERT_FALSE(cx == 0 && cy == 0) << selector;
    auto seen = must(shell.eval("main", R"(
        if (window.__clicks == null) {
          window.__clicks = 0;
          window.__ctx = [];
          addEventListener('mouseup', (e) => e.button === 0 && __clicks++, true);
          // After the page's own handler: whether it kept the engine's menu away.
          addEventListener('contextmenu', (e) => (__clicks++, __ctx.push(e.defaultPrevented)));
        }
        return __clicks)"));
    x.click(ox + static_cast<int>(std::lround(cx)), oy + static_cast<int>(std::lround(cy)), button);
    ASSERT_TRUE(shell.wait_for("main", "return __clicks > " + seen.dump(), 10s)) << "the page saw no click";
  }
  // Waits until the shell has answered its window system for everything it did so far: a menu that
  // the engine was told to open is mapped by then.
  void settle() {
    shell.on_main([] { gdk_display_sync(gdk_display_get_default()); });
  }
  // What the page shows now, and the whole screen with the menus on it (which may lag a frame behind).
  void shot(const std::string& name) {
    must(shell.eval("main", std::string(painted_js) + " return true"));
    settle();
    shell.snapshot("main", shots + name + ".png");
    x.screen_png(shots + name + "-screen.png");
  }
};

// Runs `body` in the English page, started, with a connection of its own to the X server.
void on_started_page(const std::function<void(page_input&)>& body) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    x_session x;
    ASSERT_TRUE(x.ok()) << "no XTest on this display";
    page_input in{shell, x};
    body(in);
  });
}

// The page's own menu on a keyed row, the engine's editing menu in a text field, and nothing at all on
// the command bar, the heading, the rail and the view's empty space.
TEST(SysmonLayers, RightClickOpensOnlyThePagesOwnMenuOrTheEditingMenu) {
  on_started_page([](page_input& in) {
    auto& shell = in.shell;
    auto& x = in.x;
    must(shell.eval("main", "go('processes'); " + std::string(painted_js) + " return true"));
    ASSERT_NO_FATAL_FAILURE(in.click("#pageTitle"));  // the window takes the keyboard, as a user's would
    ASSERT_EQ(x.menus_shown(), 0);

    struct right_click {
      const char* selector;
      bool engine_menu;  // the engine's editing menu shows
      bool page_menu;    // the page's own menu shows
    };
    const right_click cases[] = {
        {"#cmdbar", false, false},
        {"#cmdbar [data-act=refresh]", false, false},
        {"#pageTitle", false, false},
        {"#rail .grow", false, false},
        {"#tProc tbody tr[data-key]", false, true},
        {"#q", true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.selector);
      ASSERT_NO_FATAL_FAILURE(in.click(c.selector, 3));
      in.settle();
      ++n;
      if (c.engine_menu) {
        EXPECT_TRUE(eventually([&] { return x.menus_shown() == 1; }));
      }
      EXPECT_EQ(x.menus_shown(), c.engine_menu ? 1 : 0);
      EXPECT_EQ(must(shell.eval("main", "return !document.getElementById('ctx').hidden")), c.page_menu);
      in.shot("right-click-" + std::to_string(n));
      // Escape closes the menu that is open, the engine's or the page's.
      x.key("Escape");
      EXPECT_TRUE(eventually([&] { return x.menus_shown() == 0; }));
      EXPECT_TRUE(shell.wait_for("main", "return document.getElementById('ctx').hidden", 5s));
    }
    // Only the search box left the engine its menu.
    EXPECT_EQ(must(shell.eval("main", "return __ctx")), (json{true, true, true, true, true, false}));
  });
}

// How each button of the open dialog looks: [text, wears the default look, has the focus, shows a ring].
constexpr const char* dialog_look_js = R"(
    const probe = document.createElement('i');
    probe.style.background = 'var(--accent)';
    document.getElementById('dlg').append(probe);
    const accent = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return document.getElementById('scrim').hidden ? null :
        [...document.querySelectorAll('#dlg .foot button')].map((b) => [b.textContent,
            getComputedStyle(b).backgroundColor === accent, b === document.activeElement,
            getComputedStyle(b).outlineStyle !== 'none']);)";

// Tab and Shift+Tab go round the dialog's buttons and never reach the page behind; the focused button
// is the one that looks default, and Enter presses it; Escape closes the dialog alone and keeps the
// search text, and only a second Escape in the search box clears it.
TEST(SysmonLayers, AnOpenDialogKeepsTheKeyboard) {
  on_started_page([](page_input& in) {
    auto& shell = in.shell;
    auto& x = in.x;
    must(shell.eval("main", stub_calls_js({{"sysmon_kill", {{"ended", 1}}}})));
    must(shell.eval("main", "go('details'); " + std::string(painted_js) + " return true"));
    // The shell's own process, found by its pid typed into the search box.
    const std::string pid = std::to_string(must(shell.eval("main", "return S.self")).get<int>());
    ASSERT_NO_FATAL_FAILURE(in.click("#q"));
    for (char digit : pid) x.key(std::string(1, digit));
    ASSERT_TRUE(shell.wait_for("main", "return S.q === '" + pid + "' && !!document.querySelector(" +
                                           "\"#tDetails tr[data-key='p:" + pid + "']\")"));
    const std::string row = "#tDetails tr[data-key='p:" + pid + "']";
    auto open_end_dialog = [&] {
      ASSERT_NO_FATAL_FAILURE(in.click(row));
      ASSERT_TRUE(shell.wait_for("main", "return S.sel === 'p:" + pid + "'"));
      ASSERT_NO_FATAL_FAILURE(in.click("#cmdbar [data-act=end]"));
      ASSERT_TRUE(shell.wait_for("main", "return !document.getElementById('scrim').hidden"));
    };
    auto look = [&] { return must(shell.eval("main", dialog_look_js)); };
    const json end_focused = {{"Cancel", false, false, false}, {"End task", true, true, true}};
    const json cancel_focused = {{"Cancel", true, true, true}, {"End task", false, false, false}};

    ASSERT_NO_FATAL_FAILURE(open_end_dialog());
    in.shot("dialog-opened");
    EXPECT_EQ(look(), end_focused);
    for (int i = 0; i < 5; ++i) x.key("Tab");
    ASSERT_TRUE(shell.wait_for("main", "return document.activeElement.textContent === 'Cancel'"));
    in.shot("dialog-after-five-tabs");
    EXPECT_EQ(look(), cancel_focused);
    x.key("Tab", {"Shift_L"});
    ASSERT_TRUE(shell.wait_for("main", "return document.activeElement.textContent === 'End task'"));
    EXPECT_EQ(look(), end_focused);
    x.key("Tab", {"Shift_L"});
    ASSERT_TRUE(shell.wait_for("main", "return document.activeElement.textContent === 'Cancel'"));
    // Enter presses Cancel, which looks default: nothing is ended.
    x.key("Return");
    ASSERT_TRUE(shell.wait_for("main", "return document.getElementById('scrim').hidden"));
    EXPECT_EQ(must(shell.eval("main", "return __seen.length")), 0);

    // Opened again, End task looks default and Enter presses it.
    ASSERT_NO_FATAL_FAILURE(open_end_dialog());
    EXPECT_EQ(look(), end_focused);
    x.key("Return");
    ASSERT_TRUE(shell.wait_for("main", "return __seen.length === 1"));
    EXPECT_EQ(must(shell.eval("main", "return __seen[0]")),
              (json{"sysmon_kill", {{"pid", std::stoi(pid)}, {"tree", false}}}));

    // From the search box, Alt+N opens the run dialog; its input and buttons take the Tabs.
    ASSERT_NO_FATAL_FAILURE(in.click("#q"));
    x.key("n", {"Alt_L"});
    ASSERT_TRUE(shell.wait_for("main", "return document.activeElement.classList.contains('run-in')"));
    for (int i = 0; i < 5; ++i) x.key("Tab");
    ASSERT_TRUE(shell.wait_for("main", "return document.activeElement.textContent === 'Run'"));
    EXPECT_EQ(
        must(shell.eval("main", "return document.getElementById('dlg').contains(document.activeElement)")),
        true);
    in.shot("run-dialog-after-five-tabs");
    // Round the three controls both ways: Tab from the last comes to the input, the first, and Shift+Tab
    // from there to the last (a wrap the wrong way would land on Cancel, between them).
    x.key("Tab");
    ASSERT_TRUE(shell.wait_for("main", "return document.activeElement.classList.contains('run-in')"));
    x.key("Tab", {"Shift_L"});
    ASSERT_TRUE(shell.wait_for("main", "return !document.activeElement.classList.contains('run-in')"));
    EXPECT_EQ(must(shell.eval("main", "return document.activeElement.textContent")), "Run");
    // Escape closes the dialog alone: the search text stays, and the focus is back in the search box.
    x.key("Escape");
    ASSERT_TRUE(shell.wait_for("main", "return document.getElementById('scrim').hidden"));
    EXPECT_EQ(must(shell.eval("main",
                              "return [document.getElementById('q').value, S.q, "
                              "document.activeElement.id]")),
              (json{pid, pid, "q"}));
    in.shot("run-dialog-escaped");
    // The page's menu is the top layer now: Escape hides it and again keeps the search.
    ASSERT_NO_FATAL_FAILURE(in.click(row, 3));
    ASSERT_TRUE(shell.wait_for("main", "return !document.getElementById('ctx').hidden"));
    must(shell.eval("main", "document.getElementById('q').focus(); return true"));
    x.key("Escape");
    ASSERT_TRUE(shell.wait_for("main", "return document.getElementById('ctx').hidden"));
    EXPECT_EQ(must(shell.eval("main", "return document.getElementById('q').value")), pid);
    // With no layer left, Escape in the search box clears it.
    x.key("Escape");
    ASSERT_TRUE(shell.wait_for("main", "return document.getElementById('q').value === '' && S.q === ''"));
    // Ctrl+Shift+Tab from a real keyboard, whose Tab the engine names otherwise, goes a view back.
    x.key("Tab", {"Control_L", "Shift_L"});
    ASSERT_TRUE(shell.wait_for("main", "return S.page === 'users'"));
  });
}

// Changes to the command bar and the heading, counted by kind while `action` runs.
std::string writes_js(const std::string& action) {
  return R"(
      const seen = { bar: 0, barButtons: 0, heading: 0, title: 0 };
      const watch = (node, count) => {
        const o = new MutationObserver((list) => list.forEach(count));
        o.observe(node, { subtree: true, childList: true, attributes: true, characterData: true });
        return o;
      };
      const watchers = [
        watch(document.getElementById('cmdbar'),
              (m) => m.type === 'childList' ? seen.barButtons++ : seen.bar++),
        watch(document.getElementById('pageTitle'), () => seen.heading++),
        watch(document.querySelector('title'), () => seen.title++)];
      )" +
         action + std::string(painted_js) + R"(
      watchers.forEach((o) => o.disconnect());
      return seen;)";
}

// A click or key that leaves the command bar and the heading as they are writes neither again (each
// write lays out and repaints the whole window); one that changes only which actions are enabled
// changes just that.
TEST(SysmonLayers, TheCommandBarAndTheHeadingAreWrittenOnlyWhenTheyChange) {
  on_started_page([](page_input& in) {
    auto& shell = in.shell;
    auto& x = in.x;
    must(shell.eval(
        "main", "go('details'); S.sel = null; renderCmdbar(); " + std::string(painted_js) + " return true"));
    const std::string first = "#tDetails tbody tr[data-key]:nth-child(2)";
    const std::string second = "#tDetails tbody tr[data-key]:nth-child(3)";
    // The first row selected: the selection actions are enabled, the bar keeps its buttons.
    auto seen =
        must(shell.eval("main", writes_js("document.querySelector(" + json(first).dump() +
                                          ").dispatchEvent(new MouseEvent('click', {bubbles: true}));")));
    EXPECT_EQ(seen["barButtons"], 0);
    EXPECT_GT(seen["bar"], 0);
    struct still {
      const char* what;
      std::string action;
    };
    const still cases[] = {
        {"another row", "document.querySelector(" + json(second).dump() +
                            ").dispatchEvent(new MouseEvent('click', {bubbles: true}));"},
        {"arrow down", key_js("ArrowDown")},
        {"the bar again", "renderCmdbar();"},
        {"the same language", "applyLang();"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(must(shell.eval("main", writes_js(c.action))),
                (json{{"bar", 0}, {"barButtons", 0}, {"heading", 0}, {"title", 0}}));
    }
    // Under the real pointer: the second click on a row repaints the rows, not the window.
    ASSERT_NO_FATAL_FAILURE(in.click(first));
    must(shell.eval("main", std::string(painted_js) + " return true"));
    in.settle();
    x.watch(view_xid(shell));
    ASSERT_NO_FATAL_FAILURE(in.click(second));
    must(shell.eval("main", std::string(painted_js) + std::string(painted_js) + " return true"));
    in.settle();
    auto size = must(shell.eval("main", "return innerWidth * innerHeight")).get<long>();
    long area = x.damaged();
    std::fprintf(stderr, "repainted %ld of %ld pixels\n", area, size);
    EXPECT_GT(area, 0);
    EXPECT_LT(area, size / 8);
  });
}

}  // namespace
