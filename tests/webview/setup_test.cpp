// Start-up through the real setup: the splash and main windows as the user sees them, the page globals,
// the own-page commands, the media rule, and the hand-over once the page reports ready.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <regex>
#include <thread>

#include "config/panel.hpp"
#include "framework/errors.hpp"
#include "src/main/gate_ready.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using velto::test::eventually;

using nlohmann::json;
using velto::test::shell_driver;
using namespace std::chrono_literals;

std::string call_js(std::string_view cmd) {
  return "try { return await window.__VL_IPC__.invoke(" + json(std::string(cmd)).dump() +
         "); } catch (e) { return { refused: e }; }";
}

json refused(const std::string& text) {
  return json{{"refused", text}};
}

struct window_facts {
  bool exists = false, visible = false, maximized = false, decorated = true, skip_taskbar = false;
  bool above = false, active = false;
  int width = 0, height = 0, x = 0, y = 0;
  GdkRGBA background{};
};

window_facts facts_of(shell_driver& shell, const char* label) {
  return shell.on_main([&] {
    window_facts f;
    GtkWidget* widget = shell.app().native_window(label);
    if (!widget) return f;
    GtkWindow* w = GTK_WINDOW(widget);
    f.exists = true;
    f.visible = gtk_widget_get_visible(widget);
    f.maximized = gtk_window_is_maximized(w);
    f.decorated = gtk_window_get_decorated(w);
    f.skip_taskbar = gtk_window_get_skip_taskbar_hint(w);
    f.active = gtk_window_is_active(w);
    GdkWindow* native = gtk_widget_get_window(widget);
    f.above = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ABOVE);
    gtk_window_get_size(w, &f.width, &f.height);
    if (native) gdk_window_get_origin(native, &f.x, &f.y);
    webkit_web_view_get_background_color(shell.app().web_view(label), &f.background);
    return f;
  });
}

TEST(Setup, SplashThenMainWhenThePageIsReady) {
  setenv("LANG", "de_DE.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  char folder_template[] = "/tmp/velto-setup.XXXXXX";
  std::string folder = mkdtemp(folder_template);
  velto::test::write_file(folder, "foreign.html", "<!doctype html><p>foreign</p>");
  velto::test::loopback_server server(folder);

  // The hand-over waits for this test's word, given once the page has reported ready and the test has
  // done all it asks of the splash: on a loaded machine the splash could otherwise close first. That the
  // page's own report drives it is shown by the tests that start the program unchanged.
  std::atomic<bool> handover{false};
  velto::test::run_options options;
  options.setup.ready = &handover;
  auto start = std::chrono::steady_clock::now();
  std::string err = velto::test::capture_stderr([&] {
    velto::test::run_shell_in_process(options, [&](shell_driver& shell) {
      // Before the hand-over: the splash card in front, the main window made but hidden.
      window_facts main = facts_of(shell, "main");
      EXPECT_TRUE(main.exists);
      EXPECT_FALSE(main.visible);
      ASSERT_TRUE(eventually([&] { return facts_of(shell, "splash").above; })) << "splash never kept above";
      window_facts splash = facts_of(shell, "splash");
      EXPECT_TRUE(splash.visible);
      EXPECT_EQ(splash.width, 640);
      EXPECT_EQ(splash.height, 400);
      EXPECT_FALSE(splash.decorated);
      EXPECT_TRUE(splash.skip_taskbar);
      EXPECT_NEAR(splash.x, (1920 - 640) / 2, 2);
      EXPECT_NEAR(splash.y, (1080 - 400) / 2, 2);
      EXPECT_EQ(splash.background.red + splash.background.green + splash.background.blue, 0);
      EXPECT_EQ(splash.background.alpha, 1);

      ASSERT_TRUE(shell.wait_loaded("main"));
      EXPECT_EQ(*shell.eval("main", "return [window.__VL_PANEL_URL, window.__VL_BOOT_LANG]"),
                (json{std::string(velto::compiled_panel_url), "de"}));
      ASSERT_TRUE(shell.wait_loaded("splash"));
      EXPECT_EQ(*shell.eval("splash", R"(return [window.__VL_LANG, document.documentElement.lang,
          document.documentElement.dir, document.getElementById('n').textContent,
          document.getElementById('e').textContent, document.title, typeof window.__VL_PANEL_URL])"),
                (json{"de", "de", "ltr", "System Monitor", "Velto", "System Monitor", "undefined"}));
      shell.snapshot("splash", "/tmp/velto-splash-en.png");

      // The splash is asked before the page reports ready: it closes soon after that report.
      for (const char* gate : {"velto_gate_open", "velto_gate_show"})
        EXPECT_EQ(*shell.eval("splash", call_js(gate)), refused(fw::errors::not_allowed(gate)));
      EXPECT_EQ(*shell.eval("splash", call_js("velto_app_ready")),
                refused(fw::errors::not_allowed("velto_app_ready")));

      // The ready report comes from the page itself, while its window is still hidden.
      ASSERT_TRUE(eventually([] { return velto::page_ready_flag.load(); }, 10s));
      auto ready_after = std::chrono::steady_clock::now() - start;
      std::printf(
          "start to velto_app_ready: %lld ms\n",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ready_after).count()));

      // Own-page answers for each kind of caller.
      EXPECT_EQ(*shell.eval("main", call_js("velto_app_ready")), nullptr);
      EXPECT_EQ(*shell.eval("main", call_js("velto_app_ready")), nullptr);
      ASSERT_TRUE(shell.on_main([&] {
        fw::window_attributes a;
        a.label = "velto-battle-x";
        a.page = fw::embedded_page{"index.html"};
        a.visible = false;
        return shell.app().build_window(a).has_value();
      }));
      ASSERT_TRUE(shell.wait_loaded("velto-battle-x"));
      EXPECT_EQ(*shell.eval("velto-battle-x", call_js("velto_app_ready")),
                refused("ready: not the application's own page"));
      for (const char* gate : {"velto_gate_open", "velto_gate_show"}) {
        EXPECT_EQ(*shell.eval("velto-battle-x", call_js(gate)),
                  refused("gate: not the application's own page"));
      }
      // Done with the splash: the hand-over may come.
      EXPECT_FALSE(facts_of(shell, "main").visible);
      handover = true;
      ASSERT_TRUE(shell.on_main([&] {
        fw::window_attributes a;
        a.label = "private-foreign";
        a.page = fw::external_page{server.url("foreign.html")};
        a.visible = false;
        return shell.app().build_window(a).has_value();
      }));
      ASSERT_TRUE(shell.wait_loaded("private-foreign"));
      EXPECT_EQ(*shell.eval("private-foreign", call_js("velto_app_ready")),
                refused(fw::errors::not_allowed("velto_app_ready")));

      // The embedded page is not on the panel host: no location for it.
      EXPECT_EQ(*shell.eval("main", R"(return await new Promise((resolve) =>
          navigator.geolocation.getCurrentPosition(() => resolve('allowed'), (e) => resolve(e.code),
                                                   { timeout: 5000 }));)"),
                1);  // PERMISSION_DENIED

      // The hand-over: main shown, maximised and focused; the splash gone.
      ASSERT_TRUE(eventually([&] { return facts_of(shell, "main").visible; }, 5s));
      EXPECT_TRUE(eventually([&] { return facts_of(shell, "main").maximized; }));
      EXPECT_TRUE(eventually([&] { return facts_of(shell, "main").active; }));
      EXPECT_TRUE(eventually([&] { return !shell.app().has_window("splash"); }));
      EXPECT_EQ(*shell.eval("main", call_js("velto_gate_show")), nullptr);
      EXPECT_EQ(*shell.eval("main", call_js("velto_gate_open")), nullptr);
    });
  });
  auto line = velto::test::find_splash_line(err);
  ASSERT_TRUE(line) << err;
  EXPECT_EQ(line->reason, "page ready");
  EXPECT_GE(line->ms, 1500);  // never before the first look
}

}  // namespace
