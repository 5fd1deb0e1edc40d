// The System Monitor page's stored settings: kept across a restart of the program, unreadable values
// read as defaults, and Reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string_view>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// The two halves of the restart test, each run by it as a subprocess with the same HOME (the web context
// takes its storage folder from HOME once per process): whether this process is `half`.
bool restart_half(std::string_view half) {
  return std::string_view(std::getenv("VELTO_PAGE_CHILD") ?: "") == half;
}

// A half's shell: Persian at start, on the HOME it was given, `body` once the page has refreshed.
void run_restart_half(const std::function<void(shell_driver&)>& body) {
  use_locale("fa_IR.UTF-8");
  run_options options;
  options.fresh_home = false;
  run_shell_in_process(options, [&](shell_driver& shell) {
    wait_page_refreshed(shell, false);
    body(shell);
  });
}

TEST(SysmonPage, RestartChildWrites) {
  if (!restart_half("write")) GTEST_SKIP() << "run by RestartKeepsSettings";
  run_restart_half([&](shell_driver& shell) {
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
  if (!restart_half("read")) GTEST_SKIP() << "run by RestartKeepsSettings";
  run_restart_half([&](shell_driver& shell) {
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
    wait_page_refreshed(shell);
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

}  // namespace
