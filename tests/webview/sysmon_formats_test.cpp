// The System Monitor page's number, size, rate, duration and date formatters and texts, in the three
// languages, as this engine's ICU gives them.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

TEST(SysmonPage, FormattersInsideThePage) {
  use_locale("en_GB.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_refreshed(shell);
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

}  // namespace
