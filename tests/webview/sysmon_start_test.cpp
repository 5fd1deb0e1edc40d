// The System Monitor page at start in the real shell: the language chosen at start with its chrome, the
// palette by theme and desktop, the font, and web mode where no shell is there. PNG snapshots go to /tmp
// for a look.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <regex>

#include "src/main/gate_ready.hpp"
#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// One start of the shell: the boot locale, and the language, direction and texts the page must
// then show.
struct locale_case {
  const char* lang;
  const char* want;  // language the page chooses
  const char* dir;
  const char* title;
  const char* processes;  // the first rail button and the heading
};

// Each locale gets a shell run of its own. The page is checked inside the shell's callback, the
// splash line only after the run, from the captured stderr. An ASSERT inside a lambda leaves just
// that lambda, so a failed wait in there still lets the stderr checks for the same locale run.
TEST(SysmonPage, LanguageAtStartChromeAndSnapshots) {
  const locale_case cases[] = {
      {"fa_IR.UTF-8", "fa", "rtl", "پایشگرِ سامانه", "کارها"},
      // A boot language the table lacks gives Persian, not the web view's own language.
      {"pt_BR.UTF-8", "fa", "rtl", "پایشگرِ سامانه", "کارها"},
      {"en_US.UTF-8", "en", "ltr", "System Monitor", "Processes"},
      {"de_DE.UTF-8", "de", "ltr", "Systemmonitor", "Prozesse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    use_locale(c.lang);
    // Taken before the shell is launched, so the printed time includes the shell's start-up as
    // well as the page's. No check depends on it.
    auto start = std::chrono::steady_clock::now();
    std::string err = capture_stderr([&] {
      run_shell_in_process({}, [&](shell_driver& shell) {
        ASSERT_TRUE(shell.wait_for("main", page_refreshed_js, 10s));
        auto first_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%s: start to the page's first refresh: %lld ms\n", c.lang,
                    static_cast<long long>(first_ms));
        // The shell runs in this process, so the test can read its flag directly; it is polled
        // because the report may come after the refresh seen above.
        ASSERT_TRUE(eventually([] { return velto::page_ready_flag.load(); })) << "no ready report";
        wait_page_refreshed(shell);
        // The page's state is read in one evaluation and compared as one array, so the order of
        // both lists must match. The processes text is expected twice, as the page title and as
        // the first rail button.
        EXPECT_EQ(must(shell.eval("main", R"(const h = document.documentElement;
            return [h.className, h.lang, h.dir, document.title, h.dataset.panel,
                    getComputedStyle(document.getElementById('landing')).display,
                    document.getElementById('app').hidden, document.getElementById('pageTitle').textContent,
                    [...document.querySelectorAll('#rail button')].map(b => b.dataset.view),
                    document.querySelector('#rail button').textContent,
                    document.querySelector('#rail button.on').dataset.view])")),
                  (json{"native", c.want, c.dir, c.title, "system-monitor", "none", false, c.processes,
                        json{"processes", "performance", "history", "users", "details", "services", "startup",
                             "settings"},
                        c.processes, "processes"}));
        // The command bar of the processes view with nothing selected.
        EXPECT_EQ(must(shell.eval("main", R"(return [...document.querySelectorAll('#cmdbar button')]
            .map(b => b.dataset.act + (b.disabled ? '-' : '+')))")),
                  (json{"run+", "eff-", "end-", "tree-", "props-", "expandall+", "refresh+", "pause+"}));

        // The snapshots need a visible window and a page laid out at its final size, hence both
        // waits.
        ASSERT_TRUE(eventually([&] { return window_shown(shell); }, 5s));
        ASSERT_TRUE(shell.wait_for("main", shown_full_js, 10s))
            << "the maximised size never reached the page";
        // The pt_BR case also ends up in "fa", so its picture would overwrite
        // velto-sysmon-fa-processes.png from the fa_IR case. The theme pictures below skip it for
        // the same reason.
        if (c.lang[0] != 'p') {
          EXPECT_TRUE(shell.snapshot("main", std::string("/tmp/velto-sysmon-") + c.want + "-processes.png"));
        }
        // The settings view has to be open before the loop below, which chooses from its selects;
        // index 2 is the theme.
        EXPECT_EQ(
            must(shell.eval("main", R"(document.querySelector('#rail button[data-view=settings]').click();
            return document.querySelectorAll('#settings .card').length)")),
            11);
        for (const char* theme : {"light", "dark"}) {
          EXPECT_EQ(must(shell.eval("main", choose_js(2, theme))), theme);
          // Waits for the attribute and then for a paint, or the snapshot could still show the
          // previous palette. Dumping the name through json turns it into a quoted script literal.
          must(shell.eval("main", until_js("document.documentElement.getAttribute('data-theme') === " +
                                           json(theme).dump()) +
                                      painted_js + " return true"));
          std::string png = std::string("/tmp/velto-sysmon-") + c.want + "-" + theme + ".png";
          if (c.lang[0] != 'p') {
            EXPECT_TRUE(shell.snapshot("main", png)) << png;
          }
        }
      });
    });
    std::smatch line;
    // A line such as "splash: closed after 1730 ms (page ready)" gives 1730 as group 1 and "page
    // ready" as group 2. The match points into err, which must stay unchanged while the groups are
    // read.
    ASSERT_TRUE(std::regex_search(err, line, std::regex(R"(splash: closed after (\d+) ms \((.*)\)\n)")))
        << err;
    EXPECT_EQ(line[2], "page ready");
    EXPECT_GE(std::stoi(line[1]), 1500);  // never before the first look; how late depends on the machine
  }
}

TEST(SysmonPage, StyleFollowsThemeAndDesktopAndTheFontLoads) {
  use_locale("fa_IR.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_refreshed(shell);
    // Awaiting the font load first keeps the status check from racing it. Quotes are stripped
    // because a family name may be reported with or without them.
    EXPECT_EQ(must(shell.eval("main", R"(
        await document.fonts.load('13px Vazirmatn');
        return [[...document.fonts].some(f => f.family.replace(/"/g, '') === 'Vazirmatn' && f.status === 'loaded'),
                getComputedStyle(document.body).fontFamily.split(',')[0].replace(/"/g, '').trim(),
                getComputedStyle(document.body).fontSize])")),
              (json{true, "Vazirmatn", "13px"}));

    // The palette by the attribute, and by the desktop while the attribute is absent.
    const std::string bg = R"(
        return getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()
               + ' ' + getComputedStyle(document.documentElement).colorScheme)";
    // Setting the attribute and reading the palette share one evaluation: getComputedStyle brings
    // the styles up to date, so no wait is needed.
    EXPECT_EQ(must(shell.eval("main", "document.documentElement.setAttribute('data-theme', 'dark');" + bg)),
              "#1f1f1f dark");
    EXPECT_EQ(must(shell.eval("main", "document.documentElement.setAttribute('data-theme', 'light');" + bg)),
              "#f3f3f3 light");
    must(shell.eval("main", "document.documentElement.removeAttribute('data-theme'); return 1"));
    // GTK is touched on the main thread only. The value is captured by copy, so the posted lambda
    // does not refer to this call's parameter.
    auto set_dark = [&](bool on) {
      shell.on_main([on] {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", on, nullptr);
      });
    };
    set_dark(true);
    // The desktop's change reaches the page with a delay, so the media query must match before the
    // palette is read.
    EXPECT_TRUE(shell.wait_for("main", "return matchMedia('(prefers-color-scheme: dark)').matches", 5s));
    EXPECT_EQ(must(shell.eval("main", bg)), "#1f1f1f dark");
    // The desktop is still dark here, which shows that the attribute wins over it.
    EXPECT_EQ(must(shell.eval("main", "document.documentElement.setAttribute('data-theme', 'light');" + bg)),
              "#f3f3f3 light");
    // The GTK settings object outlives this shell; left dark, it would carry over into later tests
    // in the same process.
    set_dark(false);
  });
}

// The native page loads index.html again in a frame that covers it, and the frame's state is read
// from outside.
TEST(SysmonPage, WebModeShowsOnlyTheLandingCardAndCallsNothing) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_refreshed(shell);
    // A frame gets no internal command object: the page there is in web mode.
    auto seen = must(shell.eval("main", R"(
        const before = JSON.stringify(Object.entries(localStorage).sort());
        const f = document.createElement('iframe');
        f.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;border:0;z-index:99';
        await new Promise((resolve) => { f.onload = resolve; f.src = 'index.html'; document.body.append(f); });
        const w = f.contentWindow, d = f.contentDocument, h = d.documentElement;
        // Its script ran before the load event; two of its frames let whatever it started show.
        await new Promise(r => w.requestAnimationFrame(() => w.requestAnimationFrame(r)));
        const shown = (id) => w.getComputedStyle(d.getElementById(id)).display !== 'none';
        const calls = w.performance.getEntriesByType('resource').filter(e => !e.name.startsWith('vlapp:'));
        const result = [h.className, h.lang, h.dir, shown('landing'), shown('app'),
                        d.querySelector('#landing .get').getAttribute('href'), calls.map(e => e.name),
                        JSON.stringify(Object.entries(localStorage).sort()) === before,
                        d.getElementById('rail').children.length, d.title,
                        w.eval('S === null && IPC === null && typeof window.__VL_IPC__')];
        return result;)"));
    // The frame is still in place, so the picture shows the landing card; it is removed only
    // afterwards.
    ASSERT_TRUE(eventually([&] { return window_shown(shell); }, 5s));
    EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-web.png"));
    must(shell.eval("main", "document.querySelector('iframe').remove(); return true"));
    // Persian is expected although the locale is English. The empty array means that the frame
    // loaded nothing outside vlapp:, and the 0 that its rail was never filled. The last value is
    // "undefined" only if S and IPC are both null; otherwise the expression gives false.
    EXPECT_EQ(seen, (json{"web", "fa", "rtl", true, false, "/app/dravik-desktop/", json::array(), true, 0,
                          "پایشگرِ سامانه — ولتو", "undefined"}));
  });
}

}  // namespace
