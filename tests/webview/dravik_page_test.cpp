// Store installs and the self-update driven from a real page through the real channel: the progress
// event as pages see it, a store install end to end, the shell ending itself after an update starts, and
// the shell's own question before either runs anything.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "src/main/window_title.hpp"
#include "tests/support/install_question.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velto::test::must;
using velto::test::run_shell_in_process;
using velto::test::shell_driver;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using velto::test::answer_yes;
using velto::test::chunk_call;
using velto::test::question_shown;
using velto::test::shown_question;
using velto::test::shown_questions;
constexpr auto* call = &velto::test::page_call;
constexpr auto* start = &velto::test::start_call;
const char* const answer_of = velto::test::started_answer;

// Hands the question a press of Escape as the window system would.
void press_escape(GtkWidget* dialog) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  GdkDisplay* display = gdk_window_get_display(window);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Escape;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Escape, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

fs::path fresh_tmpdir() {
  char pattern[] = "/tmp/velto-dravik-page.XXXXXX";
  fs::path dir = mkdtemp(pattern);
  setenv("TMPDIR", dir.c_str(), 1);
  return dir;
}

// First in this file on purpose: the shell runs in a child forked before this process starts any of
// GTK's or WebKit's threads, so that the child may end as the update makes it.
TEST(dravik_page, an_update_started_from_the_page_ends_the_shell_with_0) {
  const fs::path tmp = fresh_tmpdir();
  const fs::path pid_file = tmp / "installer.pid";
  const fs::path timing = tmp / "timing";
  // The installer outlives the shell: it is what replaces it.
  const std::string installer = "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 30\n";

  pid_t child = fork();
  if (child == 0) {
    std::chrono::steady_clock::time_point answered;
    int code = run_shell_in_process({}, [&](shell_driver& shell) {
      // Codes other than 0 say where it went wrong; the loop's own end gives 0.
      if (!shell.wait_loaded("main")) {
        shell.app().exit(5);
        return;
      }
      (void)shell.eval("main", call("velto_update_begin", "{ filename: 'shell.AppImage', total: " +
                                                              std::to_string(installer.size()) + " }"));
      (void)shell.eval("main", chunk_call("velto_update_chunk", installer));
      (void)shell.eval("main", start("velto_update_install", "{}"));
      if (!answer_yes(shell)) {
        shell.app().exit(8);
        return;
      }
      auto started = shell.eval("main", answer_of);
      answered = std::chrono::steady_clock::now();
      if (!started || (*started)["ok"] != true) {
        shell.app().exit(6);
        return;
      }
      // The loop must now end on its own; 7 tells that it did not.
      for (int i = 0; i < 250 && shell.app().post([] {}); ++i) std::this_thread::sleep_for(20ms);
      shell.app().exit(7);
    });
    auto after = std::chrono::steady_clock::now() - answered;
    std::ofstream(timing) << std::chrono::duration_cast<std::chrono::milliseconds>(after).count();
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(std::stoi(read_text(timing)), 850);  // the pause came before the exit (less the reply's trip)

  ASSERT_TRUE(velto::test::eventually([&] { return !read_text(pid_file).empty(); }));
  pid_t installer_pid = std::stoi(read_text(pid_file));
  EXPECT_EQ(kill(installer_pid, 0), 0) << "the installer should still run";
  kill(installer_pid, SIGKILL);  // the sleep this test started
  fs::remove_all(tmp);
}

TEST(dravik_page, progress_events_reach_a_subscribed_page_in_order) {
  const fs::path tmp = fresh_tmpdir();
  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    EXPECT_EQ(must(shell.eval("main", R"(
        window.__seen = [];
        await window.__VL_SHELL__.event.listen('velto://update-progress', (e) => window.__seen.push(e.payload));
        return true;)")),
              true);
    EXPECT_EQ(
        must(shell.eval("main", call("velto_update_begin", "{ filename: 'shell.deb', total: 200 }")))["ok"],
        true);
    for (const char* data : {"QQ", "QUJD", "QQ-_", "QUJDRA=="})
      (void)must(shell.eval("main", call("velto_update_chunk", std::string("{ data: '") + data + "' }")));
    ASSERT_TRUE(shell.wait_for("main", "return window.__seen.length === 3"));
    EXPECT_EQ(must(shell.eval("main", "return window.__seen.map((p) => Object.keys(p).join(','))")),
              (json{"received,total,percent", "received,total,percent", "received,total,percent"}));
    // Written text goes into the page as a script expression: anything but one JSON value is refused.
    EXPECT_FALSE(shell.app().emit_text("velto://update-progress", "1); window.__forged = (2"));
    EXPECT_TRUE(shell.app().emit_text("velto://update-progress", R"({"received":9,"total":0,"percent":-1})"));
    ASSERT_TRUE(shell.wait_for("main", "return window.__seen.length === 4"));
    EXPECT_EQ(must(shell.eval("main", "return typeof window.__forged")), "undefined");
    EXPECT_EQ(must(shell.eval("main", "return window.__seen.pop()")),
              (json{{"received", 9}, {"total", 0}, {"percent", -1}}));
    EXPECT_EQ(must(shell.eval("main", "return window.__seen")),
              (json{{{"received", 1}, {"total", 200}, {"percent", 1}},
                    {{"received", 4}, {"total", 200}, {"percent", 2}},
                    {{"received", 8}, {"total", 200}, {"percent", 4}}}));
  });
  fs::remove_all(tmp);
}

TEST(dravik_page, a_store_install_lists_and_launches_the_program) {
  const fs::path tmp = fresh_tmpdir();
  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    const fs::path mark = tmp / "launched";
    const std::string program = "#!/bin/sh\ntouch '" + mark.string() + "'\n";
    EXPECT_EQ(must(shell.eval("main",
                              call("velto_dravik_begin", "{ filename: 'Velto-Notes-1.2.AppImage' }")))["ok"],
              true);
    EXPECT_EQ(must(shell.eval("main", chunk_call("velto_dravik_chunk", program))),
              (json{{"ok", true}, {"value", program.size()}}));
    const std::string home = std::getenv("HOME");
    const std::string target = home + "/Applications/Velto-Notes-1.2.AppImage";
    EXPECT_EQ(must(shell.eval("main", start("velto_dravik_install", "{ kind: null }"))), true);
    EXPECT_TRUE(answer_yes(shell));
    EXPECT_EQ(must(shell.eval("main", answer_of)),
              (json{{"ok", true}, {"value", {{"exit", 0}, {"path", target}}}}));
    EXPECT_EQ(must(shell.eval("main", call("velto_dravik_installed", "{}"))),
              (json{{"ok", true},
                    {"value",
                     {{{"key", "Velto-Notes-1.2.AppImage"},
                       {"location", target},
                       {"name", "Velto-Notes-1.2"},
                       {"version", "1.2"}}}}}));
    EXPECT_EQ(must(shell.eval("main", call("velto_dravik_launch", "{ path: " + json(target).dump() + " }"))),
              (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(velto::test::eventually([&] { return fs::exists(mark); }));
    EXPECT_EQ(must(shell.eval("main", call("velto_dravik_install", "{}"))),
              (json{{"ok", false}, {"error", "no download in progress"}}));
  });
  fs::remove_all(tmp);
}

// The page cannot answer for the user: the shell's own dialog asks, over the calling window, with Cancel
// focused, and Escape or closing it leaves the download unstarted and the shell running.
TEST(dravik_page, the_shell_asks_before_an_update_starts_and_escape_starts_nothing) {
  const fs::path tmp = fresh_tmpdir();
  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    const fs::path mark = tmp / "started";
    const std::string script = "#!/bin/sh\ntouch '" + mark.string() + "'\n";
    auto begun = must(shell.eval("main", call("velto_update_begin", "{ filename: 'shell.AppImage' }")));
    ASSERT_EQ(begun["ok"], true);
    const fs::path download = begun["value"].get<std::string>();
    (void)must(shell.eval("main", chunk_call("velto_update_chunk", script)));

    EXPECT_EQ(must(shell.eval("main", start("velto_update_install", "{}"))), true);
    ASSERT_TRUE(velto::test::eventually([&] { return question_shown(shell); }));
    struct seen {
      bool over_main = false, modal = false, cancel_focused = false;
      std::string detail;
    };
    seen question = shell.on_main([&] {
      GtkWidget* dialog = shown_question();
      seen s;
      s.over_main =
          GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))) == shell.app().native_window("main");
      s.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
      s.cancel_focused = gtk_window_get_focus(GTK_WINDOW(dialog)) ==
                         gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      gchar* detail = nullptr;
      g_object_get(dialog, "secondary-text", &detail, nullptr);
      s.detail = detail ? detail : "";
      g_free(detail);
      press_escape(dialog);
      return s;
    });
    EXPECT_TRUE(question.over_main);
    EXPECT_TRUE(question.modal);
    EXPECT_TRUE(question.cancel_focused);
    EXPECT_NE(question.detail.find("shell.AppImage"), std::string::npos) << question.detail;
    // The application's own page is named as the application, not by an address.
    EXPECT_NE(question.detail.find(velto::window_title_for_locale()), std::string::npos) << question.detail;
    EXPECT_EQ(question.detail.find("vlapp:"), std::string::npos) << question.detail;
    EXPECT_NE(question.detail.find(std::to_string(script.size())), std::string::npos) << question.detail;
    EXPECT_EQ(must(shell.eval("main", answer_of)), (json{{"ok", false}, {"error", "cancelled by the user"}}));
    EXPECT_FALSE(question_shown(shell));

    // Still pending: asked again, and closing the question is a no as well.
    EXPECT_EQ(must(shell.eval("main", start("velto_update_install", "{}"))), true);
    ASSERT_TRUE(velto::test::eventually([&] { return question_shown(shell); }));
    shell.on_main([] { gtk_window_close(GTK_WINDOW(shown_question())); });
    EXPECT_EQ(must(shell.eval("main", answer_of)), (json{{"ok", false}, {"error", "cancelled by the user"}}));

    // An answered install would have started the file and made it executable before answering.
    EXPECT_FALSE(fs::exists(mark));
    struct stat status {};
    ASSERT_EQ(stat(download.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0111, 0u);
    EXPECT_TRUE(shell.app().post([] {}));  // the loop still runs: no exit was asked for
  });
  fs::remove_all(tmp);
}

// One question per window: a second install while one is shown opens nothing and is answered at once,
// whichever slot it comes from; once the first is answered the window may ask again.
TEST(dravik_page, a_second_install_over_a_shown_question_is_refused_at_once) {
  const fs::path tmp = fresh_tmpdir();
  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    const std::string script = "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(must(shell.eval("main", call("velto_update_begin", "{ filename: 'shell.AppImage' }")))["ok"],
              true);
    (void)must(shell.eval("main", chunk_call("velto_update_chunk", script)));
    EXPECT_EQ(must(shell.eval("main", start("velto_update_install", "{}"))), true);
    ASSERT_TRUE(velto::test::eventually([&] { return question_shown(shell); }));

    const json busy{{"ok", false}, {"error", "another install is waiting for the user"}};
    EXPECT_EQ(must(shell.eval("main", call("velto_update_install", "{}"))), busy);
    ASSERT_EQ(
        must(shell.eval("main", call("velto_dravik_begin", "{ filename: 'Velto-Notes.AppImage' }")))["ok"],
        true);
    (void)must(shell.eval("main", chunk_call("velto_dravik_chunk", script)));
    EXPECT_EQ(must(shell.eval("main", call("velto_dravik_install", "{}"))), busy);
    EXPECT_EQ(shell.on_main([] { return shown_questions(); }), 1);

    shell.on_main([] { gtk_window_close(GTK_WINDOW(shown_question())); });
    EXPECT_EQ(must(shell.eval("main", answer_of)), (json{{"ok", false}, {"error", "cancelled by the user"}}));
    // The store's download went back to its slot: asked about now that the window is free.
    EXPECT_EQ(must(shell.eval("main", start("velto_dravik_install", "{}"))), true);
    ASSERT_TRUE(velto::test::eventually([&] { return question_shown(shell); }));
    shell.on_main([] { gtk_window_close(GTK_WINDOW(shown_question())); });
    EXPECT_EQ(must(shell.eval("main", answer_of)), (json{{"ok", false}, {"error", "cancelled by the user"}}));
  });
  fs::remove_all(tmp);
}

// A download that no install took is deleted when the shell ends; the temporary folder is often memory.
TEST(dravik_page, pending_downloads_go_when_the_shell_ends) {
  const fs::path tmp = fresh_tmpdir();
  fs::path update, store;
  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    auto begun = must(shell.eval("main", call("velto_update_begin", "{ filename: 'shell.AppImage' }")));
    update = begun["value"].get<std::string>();
    (void)must(shell.eval("main", chunk_call("velto_update_chunk", "abc")));
    begun = must(shell.eval("main", call("velto_dravik_begin", "{ filename: 'tool.deb' }")));
    store = begun["value"].get<std::string>();
    EXPECT_TRUE(fs::exists(update));
    EXPECT_TRUE(fs::exists(store));
  });
  EXPECT_FALSE(update.empty());
  EXPECT_FALSE(fs::exists(update.parent_path()));
  EXPECT_FALSE(fs::exists(store.parent_path()));
  fs::remove_all(tmp);
}

}  // namespace
