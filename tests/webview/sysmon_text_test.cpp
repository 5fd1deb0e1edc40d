// System texts stay text on the System Monitor page: a process named like markup, through every view
// and the shared pieces that show a name.
#include <gtest/gtest.h>
#include <sys/types.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

constexpr const char* payload = "<img src=x onerror=window.__xss=1>";

TEST(SysmonPage, ProcessNamedLikeMarkupStaysText) {
  use_locale("en_US.UTF-8");
  named_sleeper named(payload);
  ASSERT_GT(named.pid, 0);
  const pid_t child = named.pid;

  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_refreshed(shell);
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
