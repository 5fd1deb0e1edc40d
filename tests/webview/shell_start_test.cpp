// The real shell window under Xvfb: the embedded page, its Persian text and font, and storage that
// outlives a run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "src/main/window_title.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using velto::test::run_shell_in_process;
using velto::test::shell_driver;

TEST(ShellStart, MainWindowShowsTheEmbeddedPage) {
  // LC_ALL, LC_MESSAGES and LANGUAGE take precedence over LANG, so a value inherited from the
  // caller would hide the Persian setting. All four are settled before the shell starts.
  setenv("LANG", "fa_IR.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  // A failed ASSERT leaves only the lambda, not the test, so the exit code is still checked
  // afterwards.
  int code = run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));

    auto page = shell.eval("main", R"(return {
        origin: location.origin, href: location.href, charset: document.characterSet,
        persian: document.querySelector('#landing h1').textContent,
        csp: document.querySelectorAll('meta[http-equiv="Content-Security-Policy"]').length })");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ((*page)["origin"], "vlapp://localhost");
    EXPECT_EQ((*page)["href"], "vlapp://localhost/index.html");
    EXPECT_EQ((*page)["charset"], "UTF-8");
    EXPECT_EQ((*page)["persian"], velto::persian_title);
    EXPECT_EQ((*page)["csp"], 0);

    // check() alone also passes when no Vazirmatn face exists at all.
    auto faces = shell.eval("main", R"(
        await document.fonts.load('13px Vazirmatn');
        return [...document.fonts].filter(f => f.family.replace(/["']/g, '') === 'Vazirmatn')
                                  .map(f => f.status);)");
    ASSERT_TRUE(faces) << faces.error();
    // One loaded face is enough; an empty list fails too, because find then returns end.
    EXPECT_NE(std::find(faces->begin(), faces->end(), "loaded"), faces->end()) << faces->dump();

    // An unknown path is answered with the embedded page itself, recognised by its landing
    // element. A header that is absent reads as null in script and arrives as a JSON null.
    auto fallback = shell.eval("main", R"(
        const r = await fetch('/no/such/page');
        return { type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
                 page: (await r.text()).includes('id="landing"') };)");
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ((*fallback)["page"], true);
    EXPECT_EQ((*fallback)["csp"], nullptr);
    EXPECT_EQ((*fallback)["type"], "text/html; charset=utf-8");

    // GTK is asked on the main thread, and the title is copied there because the returned pointer
    // belongs to the window.
    std::string title = shell.on_main(
        [&] { return std::string(gtk_window_get_title(GTK_WINDOW(shell.app().native_window("main")))); });
    EXPECT_EQ(title, velto::persian_title);

    // The splash card of a Persian desktop keeps the document as written.
    ASSERT_TRUE(shell.wait_loaded("splash"));
    auto splash = shell.eval("splash", R"(return [window.__VL_LANG, document.documentElement.lang,
        document.documentElement.dir, document.getElementById('n').textContent,
        document.getElementById('e').textContent])");
    ASSERT_TRUE(splash) << splash.error();
    EXPECT_EQ(*splash, (nlohmann::json{"fa", "fa", "rtl", velto::persian_title, "زیست\u200cبوم ولتو"}));
    shell.snapshot("splash", "/tmp/velto-splash-fa.png");
  });
  EXPECT_EQ(code, 0);
}

// A second process with the same HOME reads what the first one stored.
std::string run_child(const std::string& home, const char* mode, const char* value) {
  // This is a copy, so the test's own environment stays as it was. Each g_environ_setenv may move
  // the array, hence the reassignment.
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  // The XDG variables win over the defaults derived from HOME, so an inherited one would lead the
  // child to another folder.
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
  // The child is this same test binary; main recognises the mode argument and runs child_main
  // instead of the tests.
  const gchar* argv[] = {"/proc/self/exe", mode, value, nullptr};
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                          nullptr, &status, &error);
  g_strfreev(env);
  // On a failed spawn the text is the error message, so the failure below can print the cause.
  std::string text = ran ? out : (error ? error->message : "spawn failed");
  g_free(out);
  if (error) g_error_free(error);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A child that
  // aborts or exits non-zero fails here.
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr)) << text;
  return text;
}

TEST(ShellStart, LocalStorageOutlivesTheRun) {
  std::string home = velto::test::use_fresh_home();
  // The clock makes the value differ from run to run, so a leftover from an earlier one cannot
  // match.
  std::string value = "kept " + std::to_string(g_get_monotonic_time());
  run_child(home, "--child-write", value.c_str());
  std::string out = run_child(home, "--child-read", "");
  // The prefix and the newline pin the whole value, while other output around the line is allowed.
  EXPECT_NE(out.find("STORED " + value + "\n"), std::string::npos) << out;
}

int child_main(const std::string& mode, const std::string& value) {
  velto::test::run_options options;
  // A fresh home would replace the HOME handed over by the parent, and the two children would no
  // longer share storage.
  options.fresh_home = false;
  return run_shell_in_process(options, [&](shell_driver& shell) {
    // Aborting gives the parent a failing wait status, which is how a problem in the child reaches
    // the test.
    if (!shell.wait_loaded("main")) std::abort();
    if (mode == "--child-write") {
      auto done =
          shell.eval("main", "localStorage.setItem('vl.test.kept', " + nlohmann::json(value).dump() + ")");
      if (!done) std::abort();
    } else {
      auto got = shell.eval("main", "return localStorage.getItem('vl.test.kept')");
      if (!got) std::abort();
      std::printf("STORED %s\n", got->is_string() ? got->get<std::string>().c_str() : "<none>");
      // Standard output is a pipe here and so fully buffered; flushing hands the line over however
      // the process ends.
      std::fflush(stdout);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Looked at before GoogleTest starts, so a child runs no tests and cannot spawn children of its
  // own. The 8 is the length of "--child-".
  if (argc >= 2 && std::strncmp(argv[1], "--child-", 8) == 0)
    return child_main(argv[1], argc > 2 ? argv[2] : "");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
