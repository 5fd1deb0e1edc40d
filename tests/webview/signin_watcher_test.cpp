// Signed out elsewhere, in the real shell: another app raises the sign-out marker and the main web view
// loses its browsing data and goes to the panel URL; with sharing off nothing watches.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/panel.hpp"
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
      return signin::make_signin_store(nowhere);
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

// The URL the main view showed when its last load ended. The panel's host does not resolve here, so
// the sign-out's load ends in two steps: the failed load, then the engine's own error page for the
// panel URL. A page loaded before that has ended is overtaken by the error page.
class last_load_end {
 public:
  explicit last_load_end(shell_driver& shell) : shell_(shell) {
    shell_.on_main([this] {
      g_signal_connect(shell_.app().web_view("main"), "load-changed", G_CALLBACK(on_changed), this);
    });
  }
  ~last_load_end() {
    shell_.on_main([this] { g_signal_handlers_disconnect_by_data(shell_.app().web_view("main"), this); });
  }
  bool is(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return url_ == url;
  }

 private:
  static void on_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<last_load_end*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::lock_guard lock(self->mutex_);
    self->url_ = uri ? uri : "";
  }
  shell_driver& shell_;
  mutable std::mutex mutex_;
  std::string url_;
};

TEST(SignedOutElsewhere, MarkerFromAnotherAppClearsAndShowsThePanel) {
  watched_shell watched;
  std::string err = capture_stderr([&] {
    run_shell_in_process(watched.options(true), [&](shell_driver& shell) {
      ASSERT_TRUE(shell.wait_loaded("main"));
      last_load_end ended(shell);
      must(shell.eval("main", "localStorage.setItem('vl.sysmon.watch-test', '1'); return true"));
      // Not newer than the marker seen at start: nothing happens.
      watched.mark(900);
      EXPECT_TRUE(watcher_rounds_pass(2));  // the first may have read the marker before it was written
      EXPECT_EQ(main_url(shell), "vlapp://localhost/index.html");

      watched.mark(2000);
      EXPECT_TRUE(eventually([&] { return main_url(shell) == compiled_panel_url; }, 10s));
      ASSERT_TRUE(eventually([&] { return ended.is(std::string(compiled_panel_url)); }, 10s));

      // Back on the embedded page: its storage went with the cookies.
      shell.on_main(
          [&] { webkit_web_view_load_uri(shell.app().web_view("main"), "vlapp://localhost/index.html"); });
      ASSERT_TRUE(eventually([&] { return ended.is("vlapp://localhost/index.html"); }, 10s));
      ASSERT_TRUE(shell.wait_loaded("main"));
      EXPECT_EQ(must(shell.eval("main", "return localStorage.getItem('vl.sysmon.watch-test')")), nullptr);
      EXPECT_TRUE(watcher_rounds_pass(1));  // a later round sees nothing newer
      EXPECT_EQ(main_url(shell), "vlapp://localhost/index.html");
    });
  });
  EXPECT_EQ(count(err, line), 1) << err;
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
      EXPECT_TRUE(eventually([&] { return main_url(shell) == compiled_panel_url; }, 10s));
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

}  // namespace
}  // namespace velto::test
