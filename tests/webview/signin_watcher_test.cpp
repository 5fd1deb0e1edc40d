// Sign-outs in the real shell. Elsewhere: another app raises the sign-out marker and the main web view
// loses the platform's web sessions, its embedded page staying; with sharing off nothing watches. Here:
// a panel page signs out, the platform's sessions go and the embedded page's storage stays.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "config/panel.hpp"
#include "src/main/signin_settings.hpp"
#include "src/signin/watcher.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/webview_harness.hpp"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string line = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct watched_shell {
  std::string dir = make_temp_folder("velto-watch") + "/signin";
  environment_guard guard{"VELTO_SIGNIN_DIR"};

  watched_shell() {
    setenv("VELTO_SIGNIN_DIR", dir.c_str(), 1);
    fs::create_directories(dir);
    mark(1000);
  }
  ~watched_shell() { fs::remove_all(fs::path(dir).parent_path()); }
  void mark(std::int64_t value) const { std::ofstream(dir + "/signed-out-at") << value << "\n"; }

  run_options options(bool sharing) const {
    run_options o;
    o.shared_signin = sharing;
    // The start-up hand-off never leaves this machine, whatever another test left in the keyring.
    o.setup.signin_store = [] {
      signin::endpoint_override nowhere;
      nowhere.port = closed_loopback_port();
      return make_signin_store(nowhere);
    };
    return o;
  }
};

// The main window gains the focus, as from the window manager. On the loop's thread.
void focus_in(shell_driver& shell) {
  GtkWidget* window = shell.app().native_window("main");
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  focus->focus_change.in = TRUE;
  gboolean handled = FALSE;
  g_signal_emit_by_name(window, "focus-in-event", focus, &handled);
  gdk_event_free(focus);
}

std::string main_url(shell_driver& shell) {
  return shell.app().current_url("main").value_or("");
}

// Waits until the watcher thread has ended `n` more rounds than it had when called.
bool watcher_rounds_pass(std::uint64_t n) {
  std::uint64_t from = signin::watcher_rounds.load();
  return eventually([&] { return signin::watcher_rounds.load() >= from + n; }, 10s);
}

// The platform's cookies that the main view's data store holds for `url`; nothing when the question
// got no answer. Asked on the loop's thread, answered by the engine later.
std::optional<int> cookies_for(shell_driver& shell, const std::string& url) {
  struct question {
    std::atomic<bool> done{false};
    std::atomic<int> count{-1};
  };
  auto asked = std::make_shared<question>();
  shell.on_main([&] {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(shell.app().web_view("main"));
    webkit_cookie_manager_get_cookies(
        webkit_website_data_manager_get_cookie_manager(data), url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer raw) {
          auto* held = static_cast<std::shared_ptr<question>*>(raw);
          GList* cookies =
              webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          (*held)->count = static_cast<int>(g_list_length(cookies));
          g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*held)->done = true;
          delete held;
        },
        new std::shared_ptr<question>(asked));
  });
  if (!eventually([&] { return asked->done.load(); }, 10s)) return std::nullopt;
  return asked->count.load();
}

// A session cookie of the platform's panel host, as its sign-in would leave it.
void set_platform_cookie(shell_driver& shell) {
  shell.on_main([&] {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(shell.app().web_view("main"));
    SoupCookie* cookie = soup_cookie_new("session", "platform-session", "a.velto.test", "/", -1);
    soup_cookie_set_secure(cookie, TRUE);
    webkit_cookie_manager_add_cookie(webkit_website_data_manager_get_cookie_manager(data), cookie, nullptr,
                                     nullptr, nullptr);
    soup_cookie_free(cookie);
  });
}

std::string call_js(std::string_view cmd) {
  return "try { return await window.__VL_IPC__.invoke(\"" + std::string(cmd) +
         "\"); } catch (e) { return { refused: e }; }";
}

// The embedded page holds the user's settings and is no web session of the platform: a sign-out in
// another app takes the platform's cookies and leaves the page where it is, running, with its storage.
// A platform page in the main view goes to the panel's start page, the sign-in wall.
TEST(SignedOutElsewhere, MarkerFromAnotherAppDropsThePlatformSessionAndKeepsTheEmbeddedPage) {
  watched_shell watched;
  const std::string platform = "https://a.velto.test/";
  std::string err = capture_stderr([&] {
    run_shell_in_process(watched.options(true), [&](shell_driver& shell) {
      ASSERT_TRUE(shell.wait_loaded("main"));
      must(shell.eval(
          "main", "localStorage.setItem('vl.sysmon.watch-test', '1'); window.__same_page = 1; return true"));
      set_platform_cookie(shell);
      ASSERT_TRUE(eventually([&] { return cookies_for(shell, platform) == 1; }, 10s));
      // Not newer than the marker seen at start: nothing happens.
      watched.mark(900);
      EXPECT_TRUE(watcher_rounds_pass(2));  // the first may have read the marker before it was written
      EXPECT_EQ(cookies_for(shell, platform), 1);

      watched.mark(2000);
      EXPECT_TRUE(eventually([&] { return cookies_for(shell, platform) == 0; }, 10s));
      EXPECT_TRUE(watcher_rounds_pass(1));  // a later round sees nothing newer
      EXPECT_EQ(main_url(shell), "vlapp://localhost/index.html");
      EXPECT_EQ(must(shell.eval("main",
                                "return [window.__same_page, localStorage.getItem('vl.sysmon.watch-test')]")),
                nlohmann::json::array({1, "1"}));
      EXPECT_EQ(must(shell.eval("main", call_js("velto_app_ready"))), nullptr);

      // The main view moved to a platform page: that one is sent to the sign-in wall.
      const std::string elsewhere = "https://a.velto.test/app/other";
      shell.on_main([&] { webkit_web_view_load_uri(shell.app().web_view("main"), elsewhere.c_str()); });
      ASSERT_TRUE(eventually([&] { return main_url(shell) == elsewhere; }, 10s));
      watched.mark(3000);
      EXPECT_TRUE(eventually([&] { return main_url(shell) == compiled_panel_url; }, 10s));
    });
  });
  EXPECT_EQ(count(err, line), 2) << err;
  EXPECT_EQ(count(err, "[velto-signin] start: own sign-in ("), 1) << err;
}

// The main window gaining focus runs the check at once, on the loop's own thread, without waiting for the
// watcher's next round (which is 1.5 s after start: this runs before it).
TEST(SignedOutElsewhere, FocusChecksAtOnce) {
  watched_shell watched;
  std::string err = capture_stderr([&] {
    run_shell_in_process(watched.options(true), [&](shell_driver& shell) {
      auto seen = shell.on_main([&] {
        watched.mark(3000);
        focus_in(shell);
        return signin::last_signed_out_at.load();
      });
      EXPECT_EQ(seen, 3000);
      EXPECT_EQ(main_url(shell), "vlapp://localhost/index.html");  // the embedded page stays
    });
  });
  EXPECT_EQ(count(err, line), 1) << err;
}

TEST(SignedOutElsewhere, NothingWatchesWithSharingOff) {
  watched_shell watched;
  std::string err = capture_stderr([&] {
    const std::uint64_t started = signin::watchers_started.load();
    run_shell_in_process(watched.options(false), [&](shell_driver& shell) {
      ASSERT_TRUE(shell.wait_loaded("main"));
      EXPECT_EQ(signin::watchers_started.load(), started) << "a watcher thread was started";
      // The focus check, were it there, would take the new marker inline, on the loop's thread.
      auto seen = shell.on_main([&] {
        watched.mark(5000);
        focus_in(shell);
        return signin::last_signed_out_at.load();
      });
      EXPECT_LT(seen, 5000);
      EXPECT_EQ(main_url(shell), "vlapp://localhost/index.html");
    });
  });
  EXPECT_EQ(count(err, line), 0);
  EXPECT_EQ(count(err, "[velto-signin] start: off\n"), 1) << err;
}

// A panel page in the main window signs out here: the platform's cookies go, the view goes to the
// panel's start page, and the settings the embedded page stored are still there when it is shown again.
// Sharing stays off: nothing of the keyring is touched, and the view is cleared all the same.
TEST(SignedOutHere, PanelPageDropsThePlatformSessionAndKeepsTheEmbeddedPageSettings) {
  watched_shell watched;
  const std::string platform = "https://a.velto.test/";
  std::string err = capture_stderr([&] {
    run_shell_in_process(watched.options(false), [&](shell_driver& shell) {
      ASSERT_TRUE(shell.wait_loaded("main"));
      must(shell.eval("main",
                      "localStorage.setItem('vl.sysmon.theme', JSON.stringify('light')); return true"));
      set_platform_cookie(shell);
      ASSERT_TRUE(eventually([&] { return cookies_for(shell, platform) == 1; }, 10s));

      const std::string panel_page = "https://a.velto.test/app/system-monitor?after=handoff";
      shell.on_main([&] {
        webkit_web_view_load_html(shell.app().web_view("main"), "<p>panel</p>", panel_page.c_str());
      });
      ASSERT_TRUE(shell.wait_for("main", "return location.href === " + nlohmann::json(panel_page).dump() +
                                             " && document.body && document.body.textContent === 'panel'"));
      // Not awaited: the page that asks is replaced once the clearing ends, perhaps before the answer.
      must(shell.eval("main", "window.__VL_IPC__.invoke('velto_signin_forget_here'); return true"));
      EXPECT_TRUE(eventually([&] { return main_url(shell) == compiled_panel_url; }, 10s));
      EXPECT_EQ(cookies_for(shell, platform), 0);

      shell.on_main(
          [&] { webkit_web_view_load_uri(shell.app().web_view("main"), "vlapp://localhost/index.html"); });
      ASSERT_TRUE(shell.wait_for(
          "main", "return location.protocol === 'vlapp:' && document.readyState === 'complete'"));
      EXPECT_EQ(must(shell.eval("main",
                                "return [JSON.parse(localStorage.getItem('vl.sysmon.theme')), "
                                "document.documentElement.getAttribute('data-theme')]")),
                nlohmann::json::array({"light", "light"}));
    });
  });
  EXPECT_EQ(count(err, "[velto-signin] forget: this app clears its cookies now\n"), 1) << err;
}

}  // namespace
}  // namespace velto::test
