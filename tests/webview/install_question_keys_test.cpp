// The install question under the user's own keys, through the X server: nothing typed as it appears can
// choose Install, and once it has been up for a while the keyboard can.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/install_question.hpp"
#include "tests/support/webview_harness.hpp"
#include "tests/support/x_input.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using velto::test::must;
using velto::test::page_call;
using velto::test::shell_driver;
using velto::test::shown_question;
using velto::test::start_call;

// Streams a store download and starts its install, then waits until its question has the keyboard. The
// window system hands the focus back to the main window after a question closes: that comes first, or
// it would take the keys. A store install, not an update: a started update would end the shell.
void ask(shell_driver& shell, const std::string& program) {
  ASSERT_TRUE(velto::test::eventually([&] {
    return shell.on_main([&] { return gtk_window_is_active(GTK_WINDOW(shell.app().native_window("main"))); });
  }));
  ASSERT_EQ(
      must(shell.eval("main", page_call("velto_dravik_begin", "{ filename: 'Velto-Notes.AppImage' }")))["ok"],
      true);
  (void)must(shell.eval("main", velto::test::chunk_call("velto_dravik_chunk", program)));
  ASSERT_EQ(must(shell.eval("main", start_call("velto_dravik_install", "{}"))), true);
  ASSERT_TRUE(velto::test::eventually([&] {
    return shell.on_main([] {
      GtkWidget* dialog = shown_question();
      return dialog != nullptr && gtk_window_is_active(GTK_WINDOW(dialog));
    });
  }));
}

TEST(InstallQuestionKeys, KeysPressedAsTheQuestionAppearsInstallNothingAndLaterTheKeyboardCan) {
  velto::test::use_locale("en_US.UTF-8");
  velto::test::run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    velto::test::x_session x;
    ASSERT_TRUE(x.ok()) << "no XTest on this display";
    const fs::path installed = fs::path(std::getenv("HOME")) / "Applications" / "Velto-Notes.AppImage";
    const std::string program = "#!/bin/sh\nexit 0\n";

    // With Install taking keys at once, Tab would reach it and Space or Return would press it.
    const json cancelled{{"ok", false}, {"error", "cancelled by the user"}};
    for (const char* press : {"space", "Return"}) {
      ASSERT_NO_FATAL_FAILURE(ask(shell, program));
      x.key("Tab");
      x.key(press);
      EXPECT_EQ(must(shell.eval("main", velto::test::started_answer)), cancelled) << press;
      EXPECT_FALSE(fs::exists(installed)) << press;
    }
    // Enter alone means Cancel, even once Install takes keys.
    ASSERT_NO_FATAL_FAILURE(ask(shell, program));
    ASSERT_TRUE(velto::test::eventually([&] { return velto::test::install_armed(shell); }));
    x.key("Return");
    EXPECT_EQ(must(shell.eval("main", velto::test::started_answer)), cancelled);
    EXPECT_FALSE(fs::exists(installed));

    // Up for a second, the question takes the keyboard's choice of Install; once another window has
    // had the focus, only a second after the question has it back.
    ASSERT_NO_FATAL_FAILURE(ask(shell, program));
    ASSERT_TRUE(velto::test::eventually([&] { return velto::test::install_armed(shell); }));
    GtkWidget* other = shell.on_main([] {
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
      gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
      gtk_window_move(GTK_WINDOW(window), 0, 0);
      gtk_widget_show(window);
      return window;
    });
    auto active = [&](auto find) {
      return shell.on_main([&] { return gtk_window_is_active(GTK_WINDOW(find())); });
    };
    ASSERT_TRUE(velto::test::eventually([&] {
      x.click(60, 60);  // a click gives a window the focus, as a user's would
      return active([&] { return other; });
    }));
    EXPECT_FALSE(velto::test::install_armed(shell));
    shell.on_main([&] { gtk_widget_destroy(other); });
    ASSERT_TRUE(velto::test::eventually([&] { return active(shown_question); }));
    EXPECT_FALSE(velto::test::install_armed(shell));
    ASSERT_TRUE(velto::test::eventually([&] { return velto::test::install_armed(shell); }));
    x.key("Tab");
    x.key("Return");
    EXPECT_EQ(must(shell.eval("main", velto::test::started_answer)),
              (json{{"ok", true}, {"value", {{"exit", 0}, {"path", installed.string()}}}}));
    EXPECT_TRUE(fs::exists(installed));
  });
}

}  // namespace
