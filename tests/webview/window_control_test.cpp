// Window commands through the real channel and real windows under openbox: an op changes only the
// calling window, and pages open further windows of the panel host.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "config/panel.hpp"
#include "src/main/window_commands.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using velto::test::eventually;

using nlohmann::json;
using velto::test::shell_driver;
using namespace std::chrono_literals;

std::string ctl(const std::string& args) {
  return "try { return await window.__VL_IPC__.invoke('velto_window_ctl', " + args +
         "); } catch (e) { return { refused: e }; }";
}

struct facts {
  bool exists = false, above = false, decorated = false, maximized = false, iconified = false,
       fullscreen = false;
  int width = 0, height = 0;
  std::string title;
};

facts of(shell_driver& shell, const char* label) {
  return shell.on_main([&] {
    facts f;
    GtkWidget* widget = shell.app().native_window(label);
    if (!widget) return f;
    f.exists = true;
    GdkWindow* native = gtk_widget_get_window(widget);
    GdkWindowState state = native ? gdk_window_get_state(native) : GdkWindowState{};
    f.above = state & GDK_WINDOW_STATE_ABOVE;
    f.iconified = state & GDK_WINDOW_STATE_ICONIFIED;
    f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    f.maximized = gtk_window_is_maximized(GTK_WINDOW(widget));
    f.decorated = gtk_window_get_decorated(GTK_WINDOW(widget));
    gtk_window_get_size(GTK_WINDOW(widget), &f.width, &f.height);
    f.title = gtk_window_get_title(GTK_WINDOW(widget)) ? gtk_window_get_title(GTK_WINDOW(widget)) : "";
    return f;
  });
}

// The window manager's record of a window, found by its title as other programs see it.
std::string xprop_state(shell_driver&, const char* label) {
  std::string cmd = std::string("xprop -name ") + label + " _NET_WM_STATE 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

void open_embedded(shell_driver& shell, const char* label) {
  ASSERT_TRUE(shell.on_main([&] {
    fw::window_attributes a;
    a.label = label;
    a.title = label;
    a.page = fw::embedded_page{"index.html"};
    a.inner_size = fw::logical_size{800, 600};
    return shell.app().build_window(a).has_value();
  }));
  ASSERT_TRUE(shell.wait_loaded(label));
}

TEST(WindowControl, AnOpChangesOnlyTheCallingWindow) {
  velto::test::run_shell_in_process({}, [](shell_driver& shell) {
    open_embedded(shell, "private-a");
    open_embedded(shell, "private-b");
    ASSERT_TRUE(eventually([&] { return of(shell, "private-a").width == 800; }));

    EXPECT_EQ(*shell.eval("private-a", ctl("{ op: 'ontop' }")), nullptr);
    // The window manager's own record of the window, as other programs see it.
    EXPECT_TRUE(eventually([&] {
      return xprop_state(shell, "private-a").find("_NET_WM_STATE_ABOVE") != std::string::npos;
    })) << xprop_state(shell, "private-a");
    EXPECT_EQ(*shell.eval("private-a", ctl("{ op: 'frameless' }")), nullptr);
    EXPECT_TRUE(eventually([&] { return !of(shell, "private-a").decorated; }));
    EXPECT_EQ(*shell.eval("private-a", ctl("{ op: 'size', width: 100, height: 100 }")), nullptr);
    EXPECT_TRUE(eventually([&] {
      return of(shell, "private-a").width == 320 && of(shell, "private-a").height == 240;
    })) << of(shell, "private-a").width;
    EXPECT_EQ(*shell.eval("private-a", ctl("{ op: 'close', width: 'x' }")),
              (json{{"refused",
                     "invalid args `width` for command `velto_window_ctl`: invalid type: string \"x\", "
                     "expected a number"}}));
    EXPECT_EQ(*shell.eval("private-a", ctl("{ op: 'Front' }")),
              (json{{"refused", "velto_window_ctl: unknown op"}}));
    EXPECT_EQ(*shell.eval("private-a", ctl("{ op: 'maximize' }")), nullptr);
    EXPECT_TRUE(eventually([&] { return of(shell, "private-a").maximized; }));

    facts b = of(shell, "private-b");
    EXPECT_EQ(xprop_state(shell, "private-b").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    EXPECT_TRUE(b.decorated);
    EXPECT_FALSE(b.maximized);
    EXPECT_EQ(b.width, 800);

    // Its page goes with the window, so the answer may never arrive: do not wait for it.
    (void)shell.eval("private-a",
                     "window.__VL_IPC__.invoke('velto_window_ctl', { op: 'close' }); return true");
    EXPECT_TRUE(eventually([&] { return !of(shell, "private-a").exists; }));
    EXPECT_TRUE(of(shell, "private-b").exists);
    EXPECT_TRUE(of(shell, "main").exists);
  });
}

TEST(WindowControl, PagesOpenWindowsOfThePanelHost) {
  velto::test::run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    auto open = [&](const std::string& args) {
      return *shell.eval("main", "try { return await window.__VL_IPC__.invoke('velto_open_window', " + args +
                                     "); } catch (e) { return { refused: e }; }");
    };
    EXPECT_EQ(open("{ url: 'http://a.velto.test/game' }"),
              (json{{"refused", "velto_open_window: foreign host refused"}}));
    EXPECT_EQ(open("{ url: 'app/system-monitor' }"), (json{{"refused", "velto_open_window: bad address"}}));

    // An existing label is brought forward, not navigated.
    std::string before = *shell.app().current_url("main");
    EXPECT_EQ(open("{ url: 'https://a.velto.test/elsewhere', label: 'main' }"), nullptr);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(*shell.app().current_url("main"), before);

    // A new window of the panel host: its page cannot load here (no network), but the window is real.
    EXPECT_EQ(
        open("{ url: 'https://a.velto.test/game', label: 'private game #1!', width: 100, height: 9000 }"),
        nullptr);
    ASSERT_TRUE(eventually([&] { return of(shell, "privategame1").exists; }));
    facts made = of(shell, "privategame1");
    EXPECT_EQ(made.title, "ولتو");
    EXPECT_EQ(made.width, 480);
    EXPECT_EQ(made.height, std::min(4320, made.height));
    EXPECT_EQ(*shell.app().current_url("privategame1"), "https://a.velto.test/game");

    // The new window's script, seen by a page that does load: the panel URL alone, never the boot language.
    auto access = shell.app().handle().window_functions();
    ASSERT_EQ(velto::velto_open_window({"https://a.velto.test/x", {}, {}, std::string("private-probe"), {}},
                                       velto::compiled_panel_url, access, ""),
              fw::reply(nullptr));
    ASSERT_TRUE(eventually([&] { return of(shell, "private-probe").exists; }));
    ASSERT_TRUE(shell.on_main([&] {
      webkit_web_view_load_html(shell.app().web_view("private-probe"), "<p>probe</p>",
                                "https://a.velto.test/x");
      return true;
    }));
    ASSERT_TRUE(
        shell.wait_for("private-probe", "return document.body && document.body.textContent === 'probe'"));
    EXPECT_EQ(*shell.eval("private-probe", "return [window.__VL_PANEL_URL, typeof window.__VL_BOOT_LANG]"),
              (json{std::string(velto::compiled_panel_url), "undefined"}));
  });
}

}  // namespace
