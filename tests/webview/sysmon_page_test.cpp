// The System Monitor page in the real shell: its two modes, the language chosen at start, the formatters
// in this engine's ICU, the font, stored settings across a restart, Reset, the global keys, and system
// texts that must stay text. PNG snapshots go to /tmp for a look.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "src/main/gate_ready.hpp"
#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

bool main_visible(shell_driver& shell) {
  return shell.on_main([&] {
    GtkWidget* w = shell.app().native_window("main");
    return w && gtk_widget_get_visible(w);
  });
}

constexpr const char* refreshed_js = "return typeof S === 'object' && S !== null && S.lastAt > 0";
constexpr const char* shown_full_js = "return document.visibilityState === 'visible' && innerWidth > 900";

// Waits for the page's first refresh. The web context, and with it the page's storage, lives as long as
// the test process: a fresh test clears what earlier tests stored and loads the page again.
void wait_started(shell_driver& shell, bool fresh_storage = true) {
  ASSERT_TRUE(shell.wait_loaded("main"));
  ASSERT_TRUE(shell.wait_for("main", refreshed_js, 10s)) << "no first refresh";
  if (!fresh_storage) return;
  ASSERT_TRUE(reload_main(shell, "localStorage.clear(); location.reload()", "S.lastAt > 0"))
      << "no first refresh after reload";
}

// Sets a settings choice the way a user does: a new value and a change event.
std::string choose_js(int card, const std::string& value) {
  return "const s = document.querySelectorAll('#settings select')[" + std::to_string(card) +
         "]; s.value = " + json(value).dump() + "; s.dispatchEvent(new Event('change')); return s.value";
}

// Counts the page's calls to the shell by command name (the page reaches the shell only through `call`).
constexpr const char* count_calls_js = R"(
    if (!window.__calls) {
      window.__calls = {};
      const real = window.call;
      window.call = (cmd, args) => { __calls[cmd] = (__calls[cmd] || 0) + 1; return real(cmd, args); };
    }
    return true;)";

// ---- language at start, chrome and look

struct locale_case {
  const char* lang;
  const char* want;  // language the page chooses
  const char* dir;
  const char* title;
  const char* processes;  // the first rail button and the heading
};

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
    auto start = std::chrono::steady_clock::now();
    std::string err = capture_stderr([&] {
      run_shell_in_process({}, [&](shell_driver& shell) {
        ASSERT_TRUE(shell.wait_for("main", refreshed_js, 10s));
        auto first_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%s: start to the page's first refresh: %lld ms\n", c.lang,
                    static_cast<long long>(first_ms));
        ASSERT_TRUE(eventually([] { return velto::page_ready_flag.load(); })) << "no ready report";
        wait_started(shell);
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

        ASSERT_TRUE(eventually([&] { return main_visible(shell); }, 5s));
        ASSERT_TRUE(shell.wait_for("main", shown_full_js, 10s))
            << "the maximised size never reached the page";
        if (c.lang[0] != 'p') {
          EXPECT_TRUE(shell.snapshot("main", std::string("/tmp/velto-sysmon-") + c.want + "-processes.png"));
        }
        EXPECT_EQ(
            must(shell.eval("main", R"(document.querySelector('#rail button[data-view=settings]').click();
            return document.querySelectorAll('#settings .card').length)")),
            11);
        for (const char* theme : {"light", "dark"}) {
          EXPECT_EQ(must(shell.eval("main", choose_js(2, theme))), theme);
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
    ASSERT_TRUE(std::regex_search(err, line, std::regex(R"(splash: closed after (\d+) ms \((.*)\)\n)")))
        << err;
    EXPECT_EQ(line[2], "page ready");
    EXPECT_GE(std::stoi(line[1]), 1500);  // never before the first look; how late depends on the machine
  }
}

TEST(SysmonPage, StyleFollowsThemeAndDesktopAndTheFontLoads) {
  use_locale("fa_IR.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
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
    EXPECT_EQ(must(shell.eval("main", "document.documentElement.setAttribute('data-theme', 'dark');" + bg)),
              "#1f1f1f dark");
    EXPECT_EQ(must(shell.eval("main", "document.documentElement.setAttribute('data-theme', 'light');" + bg)),
              "#f3f3f3 light");
    must(shell.eval("main", "document.documentElement.removeAttribute('data-theme'); return 1"));
    auto set_dark = [&](bool on) {
      shell.on_main([on] {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", on, nullptr);
      });
    };
    set_dark(true);
    EXPECT_TRUE(shell.wait_for("main", "return matchMedia('(prefers-color-scheme: dark)').matches", 5s));
    EXPECT_EQ(must(shell.eval("main", bg)), "#1f1f1f dark");
    EXPECT_EQ(must(shell.eval("main", "document.documentElement.setAttribute('data-theme', 'light');" + bg)),
              "#f3f3f3 light");
    set_dark(false);
  });
}

// ---- formatters in the engine that ships

TEST(SysmonPage, FormattersInsideThePage) {
  use_locale("en_GB.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
    struct pinned {
      const char* expr;
      const char* want;
    };
    const pinned english[] = {
        {"nf(1234567.891, 2)", "1,234,567.89"},
        {"nf(NaN)", "0"},
        {"nf('12')", "0"},
        {"pct(42.4)", "42%"},
        {"bytes(1023)", "1,023 B"},
        {"bytes(1536)", "1.5 KB"},
        {"bytes(150 * 1024 * 1024)", "150 MB"},
        {"bytes(3 * 1024 ** 5)", "3,072 TB"},
        {"bytes(-5)", "0 B"},
        {"mb(5 * 1048576)", "5.0 MB"},
        {"rate(2048)", "2.0 KB/s"},
        {"bits(125)", "1.0 Kbps"},
        {"bits(12.4)", "99 bps"},
        {"bits(1.25e12)", "10,000 Gbps"},
        {"dur(86400 + 3600 + 61)", "1 d 01:01:01"},
        {"dur(59.9)", "00:00:59"},
        {"dur(-3)", "00:00:00"},
        {"when(0)", "—"},
        {"t('confirmEnd', { n: 'x' })", "End «x»?"},
        {"t('confirmEnd', {})", "End «»?"},
        {"t('confirmEnd')", "End «{n}»?"},
        {"t('noSuchKey')", "noSuchKey"},
        {"esc(`<a href=\"x\">'&'</a>`)", "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"},
    };
    for (const auto& p : english) {
      EXPECT_EQ(must(shell.eval("main", std::string("setLanguage('en'); return ") + p.expr)), p.want)
          << p.expr;
    }
    // A date on a 24-hour clock with every part; the exact punctuation is the engine's.
    EXPECT_TRUE(must(shell.eval("main", R"(setLanguage('en');
        return /^14\/11\/2023,? 2[0-3]:13:20$|^1[45]\/11\/2023,? \d\d:\d3:20$/.test(when(1700000000)))")))
        << must(shell.eval("main", "return when(1700000000)"));

    // Persian: its own digits, the Arabic grouping and decimal signs, Persian padding, the Persian year.
    EXPECT_EQ(must(shell.eval("main", R"(setLanguage('fa');
        return [nf(1234567.5, 1), pct(7), dur(86400 + 3661), bytes(1536), bits(125), versionText('1.0.0.7'),
                /۱۴۰۲/.test(when(1700000000)), t('runTask'), t('menu')])")),
              (json{"۱٬۲۳۴٬۵۶۷٫۵", "۷٪", "۱ روز ۰۱:۰۱:۰۱", "۱٫۵ کب", "۱٫۰ کیلوبیت/ث", "۱٫۰٫۰٫۷", true,
                    "اجرایِ کارِ تازه", "فهرست"}));

    // German in the Swiss locale: by structure only, the grouping sign differs between ICU versions.
    auto de = must(shell.eval("main", R"(setLanguage('de');
        return [nf(1234.5, 1), pct(5), bytes(1536), dur(86400), t('engine3D'), t('sp_high')])"));
    ASSERT_EQ(de.size(), 6u);
    EXPECT_TRUE(std::regex_match(de[0].get<std::string>(), std::regex(R"(1(?!\.).{1,3}234\.5)"))) << de[0];
    EXPECT_EQ(de[1], "5 %");
    EXPECT_EQ(de[2], "1.5 KB");
    EXPECT_EQ(de[3], "1 T 00:00:00");
    EXPECT_EQ(de[4], "3D");
    EXPECT_EQ(de[5], "Hoch (0.5 s)");
  });
}

// ---- web mode

TEST(SysmonPage, WebModeShowsOnlyTheLandingCardAndCallsNothing) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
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
    ASSERT_TRUE(eventually([&] { return main_visible(shell); }, 5s));
    EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-web.png"));
    must(shell.eval("main", "document.querySelector('iframe').remove(); return true"));
    EXPECT_EQ(seen, (json{"web", "fa", "rtl", true, false, "/app/dravik-desktop/", json::array(), true, 0,
                          "پایشگرِ سامانه — ولتو", "undefined"}));
  });
}

// ---- stored settings

// The two halves of the restart test, each run by it as a subprocess with the same HOME (the web context
// takes its storage folder from HOME once per process).
TEST(SysmonPage, RestartChildWrites) {
  if (std::string_view(std::getenv("VELTO_PAGE_CHILD") ?: "") != "write")
    GTEST_SKIP() << "run by RestartKeepsSettings";
  use_locale("fa_IR.UTF-8");
  run_options options;
  options.fresh_home = false;
  run_shell_in_process(options, [&](shell_driver& shell) {
    wait_started(shell, false);
    EXPECT_EQ(must(shell.eval("main", R"(document.getElementById('railToggle').click();
        document.querySelector('#rail button[data-view=settings]').click(); return true)")),
              true);
    EXPECT_EQ(must(shell.eval("main", choose_js(0, "en"))), "en");
    EXPECT_EQ(must(shell.eval("main", choose_js(1, "low"))), "low");
    EXPECT_EQ(must(shell.eval("main", choose_js(2, "dark"))), "dark");
    EXPECT_EQ(must(shell.eval("main", choose_js(3, "users"))), "users");
    EXPECT_EQ(must(shell.eval("main", R"(
        document.querySelector('#settings input[data-opt=histAll]').click();
        return [...Object.keys(localStorage)].sort())")),
              (json{"vl.sysmon.defaultPage", "vl.sysmon.lang", "vl.sysmon.mini", "vl.sysmon.opt",
                    "vl.sysmon.page", "vl.sysmon.speed", "vl.sysmon.theme", "vl.sysmon.usage"}));
    EXPECT_EQ(
        must(shell.eval("main", "return [localStorage['vl.sysmon.lang'], localStorage['vl.sysmon.opt']]")),
        (json{"\"en\"", R"({"onTop":false,"minimizeOnUse":true,"histAll":false,"askEff":true})"}));
  });
  // Only once the shell has ended, so that nothing it still writes is cut short.
  std::fprintf(stderr, "settings written: %s\n", ::testing::Test::HasFailure() ? "failed" : "ok");
}

TEST(SysmonPage, RestartChildReads) {
  if (std::string_view(std::getenv("VELTO_PAGE_CHILD") ?: "") != "read")
    GTEST_SKIP() << "run by RestartKeepsSettings";
  use_locale("fa_IR.UTF-8");
  run_options options;
  options.fresh_home = false;
  run_shell_in_process(options, [&](shell_driver& shell) {
    wait_started(shell, false);
    // The chosen start page opens, though settings was the last view.
    auto seen =
        must(shell.eval("main", R"(const opened = document.querySelector('#rail button.on').dataset.view;
        go('settings');
        return [document.documentElement.lang,
        document.documentElement.getAttribute('data-theme'), document.getElementById('rail').className,
        opened, document.querySelector('#cmdbar [data-act=pause]') ? 'bar' : 'no bar',
        [...document.querySelectorAll('#settings select')].map(s => s.value),
        [...document.querySelectorAll('#settings input[type=checkbox]')].map(c => c.checked)])"));
    std::fprintf(stderr, "read back: %s\n", seen.dump().c_str());
  });
}

TEST(SysmonPage, RestartKeepsSettings) {
  char home_template[] = "/tmp/velto-restart.XXXXXX";
  std::string home = mkdtemp(home_template);
  auto wrote = run_program({"/proc/self/exe", "--gtest_filter=SysmonPage.RestartChildWrites"}, home,
                           "settings written: ", 60s, {"VELTO_PAGE_CHILD=write"});
  ASSERT_TRUE(wrote.seen) << wrote.err;
  ASSERT_NE(wrote.err.find("settings written: ok"), std::string::npos) << wrote.err;
  auto run = run_program({"/proc/self/exe", "--gtest_filter=SysmonPage.RestartChildReads"}, home,
                         "read back: ", 60s, {"VELTO_PAGE_CHILD=read"});
  std::smatch line;
  ASSERT_TRUE(std::regex_search(run.err, line, std::regex(R"(read back: (.*)\n)"))) << run.err;
  EXPECT_EQ(json::parse(line[1].str()),
            (json{"en", "dark", "rail mini", "users", "no bar", json{"en", "low", "dark", "users"},
                  json{false, true, false, true}}));
  std::filesystem::remove_all(home);
}

TEST(SysmonPage, UnreadableValuesGiveDefaultsAndResetKeepsWhatItMust) {
  use_locale("de_DE.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
    // Unreadable stored values: not JSON, or not of their kind.
    ASSERT_TRUE(reload_main(shell, R"(
        Object.assign(localStorage, { 'vl.sysmon.page': '"nowhere"', 'vl.sysmon.speed': 'fast{',
          'vl.sysmon.theme': '"purple"', 'vl.sysmon.opt': '[1]', 'vl.sysmon.lang': '"xx"',
          'vl.sysmon.mini': '"yes"', 'vl.sysmon.sort': '{"processes":["cpu",2]}' });
        location.reload())",
                            "document.querySelector('#rail button.on') !== null"));
    EXPECT_EQ(must(shell.eval("main", R"(return [document.documentElement.lang,
        document.documentElement.hasAttribute('data-theme'), document.getElementById('rail').className,
        document.querySelector('#rail button.on').dataset.view,
        document.querySelector('#cmdbar [data-act=pause]').textContent])")),
              (json{"de", false, "rail", "processes", "Anhalten"}));

    // Stored as paused: Resume then goes back to normal when no speed before pause is stored.
    ASSERT_TRUE(reload_main(shell, "localStorage['vl.sysmon.speed'] = '\"paused\"'; location.reload()",
                            "document.querySelector('#cmdbar [data-act=pause]') !== null"));
    EXPECT_EQ(must(shell.eval("main", R"(const b = () => document.querySelector('#cmdbar [data-act=pause]');
        const before = b().textContent; b().click();
        return [before, b().textContent, localStorage['vl.sysmon.speed']])")),
              (json{"Fortsetzen", "Anhalten", "\"normal\""}));

    // Reset removes the settings; the last view, the speed before pause and the app usage stay.
    // The stored start page opens; settings is one step away.
    ASSERT_TRUE(reload_main(shell, R"(
        const all = { lang: 'en', page: 'settings', defaultPage: 'users', speed: 'paused', speedBefore: 'low',
          theme: 'dark', perfSel: 'mem', perCore: true, sort: { processes: ['cpu', -1] }, mini: true,
          opt: { onTop: false }, usage: { since: 1, apps: {} } };
        for (const [k, v] of Object.entries(all)) localStorage['vl.sysmon.' + k] = JSON.stringify(v);
        localStorage['other.key'] = '1';
        location.reload())",
                            "document.querySelector('#rail button.on[data-view=users]') !== null"));
    must(shell.eval("main", "go('settings'); return true"));
    EXPECT_EQ(must(shell.eval("main",
                              "return [document.documentElement.lang, "
                              "document.getElementById('resetBtn').textContent]")),
              (json{"en", "Reset all settings to default"}));
    // Clicked after this evaluation has answered: the click reloads the page.
    ASSERT_TRUE(
        reload_main(shell, "setTimeout(() => document.getElementById('resetBtn').click(), 50)",
                    "!localStorage['vl.sysmon.lang'] && document.querySelector('#rail button.on') !== null"));
    EXPECT_EQ(must(shell.eval("main", R"(return [Object.keys(localStorage).sort(),
        localStorage['vl.sysmon.speedBefore'], document.documentElement.lang,
        document.querySelector('#rail button.on').dataset.view, document.getElementById('pageTitle').textContent,
        document.documentElement.hasAttribute('data-theme')])")),
              (json{json{"other.key", "vl.sysmon.page", "vl.sysmon.speedBefore", "vl.sysmon.usage"},
                    "\"low\"", "de", "settings", "Einstellungen", false}));
  });
}

// ---- keys

TEST(SysmonPage, GlobalKeys) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
    must(shell.eval("main", count_calls_js));
    // Once the window is shown (which refreshes too) and paused, only keys start refreshes.
    ASSERT_TRUE(eventually([&] { return main_visible(shell); }, 5s));
    ASSERT_TRUE(shell.wait_for("main", shown_full_js, 10s));
    EXPECT_EQ(must(shell.eval("main", R"(document.querySelector('#cmdbar [data-act=pause]').click();
        )" + until_js("!S.busy") + R"(
        return [localStorage['vl.sysmon.speed'], document.querySelector('#cmdbar [data-act=pause]').textContent])")),
              (json{"\"paused\"", "Resume"}));

    // F5 while a refresh is in flight does nothing; F5 and Ctrl+R while paused refresh once each.
    EXPECT_EQ(
        must(shell.eval("main", "__calls.sysmon_snapshot = 0; tick();" + key_js("F5") + until_js("!S.busy") +
                                    key_js("F5") + until_js("!S.busy") + key_js("r", "{ ctrlKey: true }") +
                                    until_js("!S.busy") + " return __calls.sysmon_snapshot")),
        3);

    // Ctrl+Tab cycles through the views and settings, wrapping both ways.
    auto view = [&](const std::string& key, const std::string& mods) {
      return must(shell.eval(
          "main", key_js(key, mods) + "return document.querySelector('#rail button.on').dataset.view"));
    };
    EXPECT_EQ(view("Tab", "{ ctrlKey: true, shiftKey: true }"), "settings");
    EXPECT_EQ(view("Tab", "{ ctrlKey: true }"), "processes");
    EXPECT_EQ(view("Tab", "{ ctrlKey: true }"), "performance");
    EXPECT_EQ(view("Tab", "{ ctrlKey: true, shiftKey: true }"), "processes");

    // Keyed rows: the view's own when it draws them, else one fixture row for the shell's process.
    must(shell.eval("main", R"(
        if (!document.querySelector('#tProc tbody tr[data-key]')) {
          const row = document.createElement('tr');
          row.dataset.key = 'p:' + S.self;
          row.append(document.createElement('td'));
          document.querySelector('#tProc tbody').append(row);
        }
        return true)"));
    const std::string sel = "document.querySelector('#tProc tr.sel') ? 'selected' : 'none'";
    // While the search box has the focus, the arrows leave the rows alone; Escape clears the search.
    EXPECT_EQ(must(shell.eval("main", R"(const q = document.getElementById('q'); q.focus(); q.value = 'abc';
        )" + key_js("ArrowDown") +
                                          "; const s = " + sel + ";" + key_js("Escape") +
                                          "; return [s, q.value, document.activeElement === q]")),
              (json{"none", "", true}));
    EXPECT_EQ(
        must(shell.eval("main", "document.activeElement.blur();" + key_js("ArrowDown") + "; return [" + sel +
                                    ", document.querySelector('#cmdbar [data-act=end]').disabled]")),
        (json{"selected", false}));

    // With a dialog open only Escape counts.
    EXPECT_EQ(must(shell.eval("main", R"(__calls.sysmon_snapshot = 0;
        dialog('a dialog', [{ text: 'OK', primary: true }]);)" +
                                          key_js("F5") + ";" + key_js("Tab", "{ ctrlKey: true }") +
                                          until_js("!S.busy") + R"(
        const open = !document.getElementById('scrim').hidden;)" +
                                          key_js("Escape") +
                                          R"(; return [open, __calls.sysmon_snapshot,
        document.querySelector('#rail button.on').dataset.view, document.getElementById('scrim').hidden])")),
              (json{true, 0, "processes", true}));
  });
}

// ---- system texts stay text

constexpr const char* payload = "<img src=x onerror=window.__xss=1>";

TEST(SysmonPage, ProcessNamedLikeMarkupStaysText) {
  use_locale("en_US.UTF-8");
  named_sleeper named(payload);
  ASSERT_GT(named.pid, 0);
  const pid_t child = named.pid;

  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_started(shell);
    std::string find = "return S.procs.some(p => p.pid === " + std::to_string(child) +
                       " && p.name === " + json(payload).dump() + ")";
    ASSERT_TRUE(shell.wait_for("main", find, 10s)) << must(shell.eval("main", "return S.procs.length"));
    // Through every view, and through the shared pieces a view builds with the name.
    auto seen = must(shell.eval("main", "const name = " + json(payload).dump() + ";" + R"(
        for (const v of PAGES.concat('settings', 'processes')) { go(v); await tick(); }
        S.q = name; render();
        const table = document.getElementById('tProc');
        setHead(table, [th('processes', 'name', name, false, name)], [200]);
        table.tBodies[0].insertAdjacentHTML('beforeend',
            '<tr data-key="p:1"><td title="' + esc(name) + '">' + esc(name) + '</td></tr>');
        // Read before the wait: the next refresh redraws the table.
        const cell = table.tBodies[0].lastElementChild.firstElementChild;
        const drawn = [cell.title === name, cell.textContent === name, table.tHead.textContent.includes(name)];
        dialog(name, [{ text: name }]);
        const dialogText = document.getElementById('dlg').textContent;
        closeDialog();
        toast(name);
        menu({ x: 10, y: 10 }, [{ text: name }]);
        // Markup that did run would have failed its image load by the time this real one has.
        const canary = document.createElement('div');
        canary.innerHTML = '<img src=x onerror=window.__canary=1>';
        document.body.append(canary);
        )" + until_js("window.__canary") + R"(
        canary.remove();
        return [typeof window.__xss, document.querySelectorAll('img:not([src="icon.svg"])').length, ...drawn,
                dialogText.includes(name), document.getElementById('toast').textContent === name,
                document.getElementById('ctx').textContent === name];)"));
    EXPECT_EQ(seen, (json{"undefined", 0, true, true, true, true, true, true}));
  });
  named.end();
}

}  // namespace
