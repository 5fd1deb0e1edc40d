// The System Monitor's table views in the real shell: a long table drawing only the rows in view, the
// app history's saving, users, details, services and start-up.
#include <gtest/gtest.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;

// A long table draws only the rows in view: its padding keeps the whole list's scroll height, the last
// row lands at the bottom edge, the keys walk into rows not drawn yet, and a refresh that changes one row
// leaves the other drawn rows in place.
TEST(SysmonViews, ALongTableDrawsTheRowsInView) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    must(shell.eval("main", R"(
        const procs = [];
        for (let i = 0; i < 1000; i++)
          procs.push({ pid: 200000 + i, name: 'job' + String(i).padStart(4, '0'), user: 'nobody-here',
                       cpu: 0, mem: 1048576, status: 'sleeping', readRate: 0, writeRate: 0 });
        S.procs = procs; S.appPids = new Set(); S.sel = null;
        go('processes');
        return true)"));
    const std::string wrap = "document.getElementById('tProc').parentElement";
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(;
        const body = BODIES.tProc;
        const drawn = [...document.querySelectorAll('#tProc tbody tr')];
        const wrong = drawn.filter(r => !r.classList.contains('pad'))
            .filter(r => r.offsetHeight !== (r.classList.contains('section') ? 40 : 30));
        return [body.rows.length, drawn.length < 60, wrong.length,
                wrap.scrollHeight - document.querySelector('#tProc thead').offsetHeight])")),
              (json{1001, true, 0, 40 + 1000 * 30}));

    must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = wrap.scrollHeight;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === wrap.scrollTop") +
                                " return true"));
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(;
        const rows = document.querySelectorAll('#tProc tbody tr[data-key]');
        const last = rows[rows.length - 1];
        return [last.dataset.key,
                Math.round(wrap.getBoundingClientRect().bottom - last.getBoundingClientRect().bottom),
                wrap.scrollHeight - document.querySelector('#tProc thead').offsetHeight])")),
              (json{"g:b:job0999", 0, 40 + 1000 * 30}));

    // Back from another view halfway down, the rows drawn at once cover the whole view.
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = 15000;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === wrap.scrollTop") +
                                          R"(
        go('details'); await new Promise(r => requestAnimationFrame(r)); go('processes');
        const rows = [...document.querySelectorAll('#tProc tbody tr[data-key]')];
        const head = document.querySelector('#tProc thead th').getBoundingClientRect();
        const view = wrap.getBoundingClientRect();
        return [wrap.scrollTop > 10000, rows[0].getBoundingClientRect().top <= head.bottom,
                rows[rows.length - 1].getBoundingClientRect().bottom >= view.bottom])")),
              (json{true, true, true}));
    EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-en-processes-scrolled.png"));

    // From no selection, 40 steps down from the top reach the 40th group, drawn and below the head.
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = 0;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === wrap.scrollTop") +
                                          R"(
        document.activeElement.blur();
        for (let i = 0; i < 40; i++)
          document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        const row = document.querySelector('#tProc tr.sel');
        const head = document.querySelector('#tProc thead th').getBoundingClientRect();
        const box = row.getBoundingClientRect(), view = wrap.getBoundingClientRect();
        return [S.sel, row.dataset.key, box.top >= head.bottom && box.bottom <= view.bottom + 0.5])")),
              (json{"g:b:job0039", "g:b:job0039", true}));

    // A changed figure is written into its cell: every row and every other cell stays as it was drawn.
    EXPECT_EQ(must(shell.eval("main", R"(
        const before = [...document.querySelectorAll('#tProc tbody tr[data-key]')];
        const cells = before.map(r => [...r.cells]), marks = before.map(r => r.innerHTML);
        const changed = before[3].dataset.key;
        S.procs.find(p => 'g:b:' + p.name === changed).cpu = 55;
        render();
        const after = [...document.querySelectorAll('#tProc tbody tr[data-key]')];
        const kept = after.filter((r, i) => r === before[i]).length;
        const same = after.every((r, i) => [...r.cells].every((c, j) => c === cells[i][j]));
        const others = after.every((r, i) => i === 3 || r.innerHTML === marks[i]);
        return [after.length === before.length, kept === before.length, same,
                after[3].dataset.key === changed, after[3].cells[2].textContent, others])")),
              (json{true, true, true, true, "55.0%", true}));

    // A new order changes every drawn row: the rows stay, and read as a body drawn afresh would.
    EXPECT_EQ(must(shell.eval("main", R"(
        const table = document.getElementById('tProc');
        const rows = () => [...table.tBodies[0].rows];
        const read = () => rows().map(r => [r.getAttribute('data-key'), r.className, r.innerHTML]);
        const before = rows();
        S.sort.processes = ['name', -1];
        render();
        const after = rows(), patched = read();
        delete DRAWN.tProc;
        drawRows(table, true);
        const keys = patched.map(r => r[0]).filter(Boolean);
        return [after.length === before.length, after.every((r, i) => r === before[i]),
                JSON.stringify(patched) === JSON.stringify(read()), keys.length > 20,
                keys.every((k, i) => i === 0 || k < keys[i - 1])])")),
              (json{true, true, true, true, true}));

    // A group that comes far below the view changes only the padding: the drawn rows stay. One that
    // comes among them is drawn in its place at once, and when both go the list is as before; each time
    // the body reads as one drawn afresh would.
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(;
        S.sort.processes = ['name', 1]; render(); wrap.scrollTop = 0;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === 0") +
                                          R"(
        const table = document.getElementById('tProc');
        const rows = () => [...table.tBodies[0].rows];
        const read = () => rows().map(r => [r.getAttribute('data-key'), r.className, r.innerHTML]);
        const fresh = () => {
          const patched = JSON.stringify(read());
          delete DRAWN.tProc;
          drawRows(table, true);
          return patched === JSON.stringify(read());
        };
        const job = (pid, name) => ({ pid, name, user: 'nobody-here', cpu: 0, mem: 1048576,
                                      status: 'sleeping', readRate: 0, writeRate: 0 });
        const height = () => wrap.scrollHeight - table.tHead.offsetHeight;
        const before = rows();
        S.procs.push(job(300000, 'job0999b'));
        render();
        const far = [rows().every((r, i) => r === before[i]), height(), fresh()];
        const drawn = rows().length;
        S.procs.push(job(300001, 'job0001b'));
        render();
        const keys = rows().map(r => r.dataset.key);
        const near = [keys.slice(1, 5), rows().length === drawn, fresh()];
        S.procs = S.procs.filter(p => p.pid < 300000);
        render();
        return [far, near, [height(), rows()[3].dataset.key, fresh()]])")),
              (json{{true, 40 + 1001 * 30, true},
                    {{"g:b:job0000", "g:b:job0001", "g:b:job0001b", "g:b:job0002"}, true, true},
                    {40 + 1000 * 30, "g:b:job0002", true}}));

    // A scroll of a few rows in the middle of the list draws the rows that come into view at once: the
    // rows just under the sticky head and at the bottom edge are the list's rows at those offsets, and
    // the body reads as one drawn afresh would.
    const std::string to = "15000 + 7 * 30 + 11";
    EXPECT_EQ(must(shell.eval("main", "const wrap = " + wrap + R"(; wrap.scrollTop = 15000;
        )" + until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === 15000") +
                                          "wrap.scrollTop = " + to + ";" +
                                          until_js("VIEWPORTS.tProc && VIEWPORTS.tProc.top === " + to) +
                                          R"(
        const table = document.getElementById('tProc'), body = BODIES.tProc;
        const view = wrap.getBoundingClientRect(), head = table.tHead.offsetHeight;
        const keyAtY = (y) => {
          const row = document.elementFromPoint(view.left + 60, y).closest('tr');
          return row ? row.dataset.key : null;
        };
        const listed = (y) => body.rows[rowAt(body.tops, wrap.scrollTop + y - view.top - head)].key;
        const top = view.top + head + 1, bottom = view.bottom - 2;
        const read = () => JSON.stringify([...table.tBodies[0].rows].map(r => [r.className, r.innerHTML]));
        const patched = read();
        delete DRAWN.tProc;
        drawRows(table, true);
        return [keyAtY(top) === listed(top), keyAtY(bottom) === listed(bottom), !!keyAtY(bottom),
                patched === read()])")),
              (json{true, true, true, true}));
  });
}

// ---- app history

TEST(SysmonViews, AppHistorySavesEvery30SecondsAndClears) {
  use_locale("en_US.UTF-8");
  run_options options;
  // A clock of the test's own, in place before the page's script runs.
  options.scripts = {"window.__now = 1700000000000; Date.now = () => window.__now;"};
  run_shell_in_process(options, [&](shell_driver& shell) {
    wait_page_started(shell);
    const std::string stored = "JSON.parse(localStorage['vl.sysmon.usage'] || 'null')";
    // The first accumulation saved; later ones wait for 30 s since that save.
    EXPECT_EQ(must(shell.eval("main", "const s = " + stored + R"(;
        return [s !== null, s && s.since, S.usageSavedAt])")),
              (json{true, 1700000000, 1700000000000}));
    const std::string marked = "('marker' in " + stored + ".apps)";
    EXPECT_EQ(must(shell.eval("main",
                              "S.usage.apps.marker = { cpu: 5, read: 0, write: 0 };"
                              "window.__now += 29000; await tick(); const a = " +
                                  marked +
                                  ";"
                                  "window.__now += 1001; await tick(); return [a, " +
                                  marked + "]")),
              (json{false, true}));

    // Rows need one processor second; the search filters by name.
    EXPECT_EQ(must(shell.eval("main", R"(S.usage = { since: 1700000000, apps: {
            short: { cpu: 0.9, read: 1, write: 1 }, Longer: { cpu: 3661, read: 2048, write: 0 },
            mid: { cpu: 1, read: 0, write: 0 } } };
        go('history');
        const rows = () => [...document.querySelectorAll('#tHistory tbody tr')]
            .map(r => [...r.cells].map(c => c.textContent.trim()));
        const all = rows();
        S.q = 'LONG'; render(); const found = rows(); S.q = ''; render();
        return [all, found])")),
              (json{json{json{"Longer", "01:01:01", "2.0 KB", "0 B"}, json{"mid", "00:00:01", "0 B", "0 B"}},
                    json{json{"Longer", "01:01:01", "2.0 KB", "0 B"}}}));
    EXPECT_EQ(must(shell.eval("main", R"(window.__now = 1700000500000;
        document.querySelector('#cmdbar [data-act=clearhist]').click();
        return [)" + stored + R"(, document.querySelector('#tHistory tbody').textContent])")),
              (json{{{"since", 1700000500}, {"apps", json::object()}}, "Nothing found."}));
  });
}

// ---- users, details, services, start-up

TEST(SysmonViews, UsersDetailsServicesAndStartup) {
  use_locale("en_US.UTF-8");
  run_shell_in_process(
      {}, [&](shell_driver& shell) {
        wait_page_started(shell);
        // 1,000 processes of one user, expanded, show the 400 busiest; those without a user sum under "—".
        EXPECT_EQ(must(shell.eval("main", R"(
        const procs = [];
        for (let i = 0; i < 1000; i++)
          procs.push({ pid: 100000 + i, name: 'job' + i, user: 'alice', cpu: i / 10, mem: 1048576,
              status: 'sleeping',
                       readRate: 0, writeRate: 0 });
        procs.push({ pid: 99001, name: 'orphan', cpu: 1, mem: 0, readRate: 0, writeRate: 0 },
                   { pid: 99002, name: 'orphan2', user: '', cpu: 2, mem: 0, readRate: 0, writeRate: 0 });
        S.procs = procs;
        go('users');
        const groups = [...document.querySelectorAll('#tUsers tr.grp')]
            .map(r => r.cells[0].textContent.trim() + ' ' + r.cells[1].textContent);
        document.querySelector('#tUsers tr[data-key="u:—"]').click();
        runAction('end');
        const body = document.querySelector('#dlg p').textContent;
        closeDialog();
        S.open['u:alice'] = true; render();
        // The table lists every row but draws only those in view.
        const kids = BODIES.tUsers.rows.map(r => r.key).filter(k => k.startsWith('p:'));
        const drawn = document.querySelectorAll('#tUsers tr.child').length;
        return [groups, kids.length, kids[0], kids[399], drawn > 0 && drawn < 100, body])")),
                  (json{json{"alice 1,000", "— 2"}, 400, "p:100999", "p:100600", true,
                        "All 2 processes of this app will end. Unsaved data will be lost."}));

        // Details: the Read column sorts by the computed rate, not the byte count of the reply.
        EXPECT_EQ(must(shell.eval("main", R"(
        S.procs = [{ pid: 7001, name: 'a', read: 900, readRate: 10 },
            { pid: 7002, name: 'b', read: 10, readRate: 900 },
                   { pid: 7003, name: 'c', read: 500, readRate: 500 }];
        go('details');
        document.querySelector('#tDetails th[data-sort="details:rdps"]').click();
        const keys = () => [...document.querySelectorAll('#tDetails tbody tr')].map(r => r.dataset.key);
        const first = keys();
        return [document.querySelectorAll('#tDetails thead th').length, first])")),
                  (json{11, json{"p:7002", "p:7003", "p:7001"}}));

        // Services from a reply: the state and start-type rules.
        must(shell.eval(
            "main",
            stub_calls_js({{"sysmon_services",
                            {{"services",
                              {{{"Name", "a"}, {"Status", "active/exited"}, {"StartType", "enabled-auto"}},
                               {{"Name", "b"}, {"Status", "inactive/dead"}, {"StartType", "masked"}},
                               {{"Name", "c"}, {"Status", "activating/start"}, {"StartType", "manual"}},
                               {{"Name", "d"}, {"Status", "reloading/reload"}, {"StartType", "loaded"}},
                               {{"Name", "e"}, {"Status", "failed"}, {"StartType", "disabled"}},
                               {{"Name", "f"}, {"DisplayName", "<b>x</b>"}}}}}},
                           {"sysmon_startup",
                            {{"startup",
                              {{{"Name", "on"}, {"Command", "a"}, {"Location", "/etc/xdg/autostart"}},
                               {{"Name", "off"}, {"Command", "b"}, {"Enabled", false}},
                               {{"Name", "zero"}, {"Command", "c"}, {"Enabled", 0}}}}}}})));
        const std::string cells =
            R"(const cells = (id) => [...document.querySelectorAll('#' + id + ' tbody tr')]
        .map(r => [...r.cells].map(c => c.textContent).join('|'));)";
        EXPECT_EQ(
            must(shell.eval("main", cells + R"(go('services'); )" + until_js("!S.loading.services") + R"(
        return cells('tServices'))")),
            (json{"a||Running|Automatic", "b||Stopped|Disabled", "c||Other|Manual", "d||Other|loaded",
                  "e||Stopped|Disabled", "f|<b>x</b>|Other|—"}));
        EXPECT_EQ(must(shell.eval("main", cells + R"(go('startup'); )" + until_js("!S.loading.startup") + R"(
        return [cells('tStartup'),
            [...document.querySelectorAll('#cmdbar button')].map(b => b.dataset.act)])")),
                  (json{json{"off|b||Disabled", "on|a|/etc/xdg/autostart|Enabled", "zero|c||Enabled"},
                        json{"run", "refresh"}}));

        // A single object is a list of one; a failure and a missing list give the empty texts; Refresh
        // reloads.
        EXPECT_EQ(must(shell.eval("main", cells + R"(
        __stub.sysmon_services = { services: { Name: 'only', Status: 'running' } };
        go('services'); document.querySelector('#cmdbar [data-act=refresh]').click();
        )" + until_js("!S.loading.services") + R"(
        const one = cells('tServices');
        __stub.sysmon_services = { $reject: 'no systemctl' };
        document.querySelector('#cmdbar [data-act=refresh]').click();
        )" + until_js("!S.loading.services") + R"(
        const failed = cells('tServices');
        __stub.sysmon_startup = {};
        go('startup'); document.querySelector('#cmdbar [data-act=refresh]').click();
        )" + until_js("!S.loading.startup") + R"(
        return [one, failed, cells('tStartup')])")),
                  (json{json{"only||Running|—"}, json{"The list of services could not be read."},
                        json{"No startup apps found."}}));
      });
}

}  // namespace
