// The System Monitor page in a narrow window: the rail, a long name's count and the table's head stay
// clear.
#include <gtest/gtest.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// At 1000 × 700 the rail shows icons only, with their texts as tooltips, a long name is shortened with
// its count still in view, and in English the scrollbar lies beside the head's last column, not over it.
TEST(SysmonLook, NarrowWindowsKeepTheRailTheCountAndTheHeadClear) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    auto resize = [&](int width, int height) { return resize_main(shell, width, height); };
    const std::string rail = R"(
        const rail = document.getElementById('rail');
        const texts = [...rail.querySelectorAll('button span')].filter(s => s.offsetWidth > 0).length;
        return [rail.offsetWidth, texts, [...rail.querySelectorAll('button')].every(b => b.title !== '')])";
    EXPECT_EQ(must(shell.eval("main", rail)), (json{220, 8, true}));

    ASSERT_TRUE(resize(1000, 700));
    EXPECT_EQ(must(shell.eval("main", rail)), (json{52, 0, true}));
    std::vector<std::string> groups;
    const std::string long_name = "a-very-long-program-name-" + std::string(90, 'x');
    groups.push_back(long_name + ":1:2");
    for (int i = 0; i < 40; ++i) groups.push_back("filler" + std::to_string(i) + ":0");
    must(shell.eval("main", "go('processes');" + fake_procs_js(groups) + painted_js));
    EXPECT_EQ(
        must(shell.eval("main", "const row = document.querySelector('#tProc tr[data-key=\"g:b:" + long_name +
                                    R"("]');
        const cell = row.cells[0].getBoundingClientRect();
        const name = row.querySelector('.nmt'), count = row.querySelector('.nm .muted').getBoundingClientRect();
        return [name.scrollWidth > name.clientWidth, count.left >= cell.left && count.right <= cell.right,
                row.querySelector('.nm .muted').textContent])")),
        (json{true, true, "(2)"}));

    // The table's scrollbar takes room of its own, beside the head's last cell.
    EXPECT_EQ(must(shell.eval("main", R"(const wrap = document.getElementById('tProc').parentElement;
        const heads = document.querySelectorAll('#tProc thead th');
        const last = heads[heads.length - 1].getBoundingClientRect();
        const inside = wrap.getBoundingClientRect().left + wrap.clientLeft + wrap.clientWidth;
        return [wrap.scrollHeight > wrap.clientHeight, wrap.offsetWidth - wrap.clientWidth >= 8,
                last.right <= inside + 0.5])")),
              (json{true, true, true}));
    EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-look-en-processes-1000.png"));

    // Down to the window's smallest size the view keeps its heading, room for rows, and its name column
    // (the table scrolls sideways instead).
    ASSERT_TRUE(resize(480, 360));
    EXPECT_EQ(must(shell.eval("main", R"(const wrap = document.getElementById('tProc').parentElement;
        return [document.getElementById('rail').offsetWidth, wrap.clientHeight > 120,
                document.getElementById('pageTitle').getBoundingClientRect().width > 0,
                document.querySelector('#tProc thead th').offsetWidth >= 200])")),
              (json{52, true, true, true}));
    EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-look-en-processes-480.png"));
  });
}

}  // namespace
