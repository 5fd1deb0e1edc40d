// What the System Monitor page cuts and what it must not: long names show their beginning in either
// direction, and the heads, a sorted head's arrow and the tile summaries fit a 1280 px window whole.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// With VELTO_TEST_SHOTS set to a folder, the page as shown is written there for a look by eye.
void shot(shell_driver& shell, const std::string& name) {
  const char* dir = std::getenv("VELTO_TEST_SHOTS");
  if (dir && *dir) shell.snapshot("main", std::string(dir) + "/" + name + ".png");
}

// Where the name `text` lies in the first cell of the row keyed `key`: whether its first character is
// inside the box the cell shows (the cell cut by every clipping box around the text), whether its last
// one is not shown there (the engine gives a character under the ellipsis no width), whether the text is
// cut at all, and whether the muted count (when the row has one) is inside the cell.
constexpr const char* name_cut_js = R"(
    const [selector, key, text] = __args;
    const row = [...document.querySelectorAll(selector + ' tr[data-key]')].find(r => r.dataset.key === key);
    if (!row) return 'no row ' + key;
    const cell = row.cells[0];
    const walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    let node = null;
    while (walk.nextNode()) if (walk.currentNode.data === text) { node = walk.currentNode; break; }
    if (!node) return 'no text in ' + key;
    const whole = cell.getBoundingClientRect();
    let box = { left: whole.left, right: whole.right };
    let cut = false;
    for (let e = node.parentElement; e && e !== cell.parentElement; e = e.parentElement) {
      if (getComputedStyle(e).overflowX === 'visible') continue;
      const r = e.getBoundingClientRect();
      box = { left: Math.max(box.left, r.left + e.clientLeft), right: Math.min(box.right, r.left + e.clientLeft + e.clientWidth) };
      cut = cut || e.scrollWidth > e.clientWidth;
    }
    const glyph = (i) => { const r = document.createRange(); r.setStart(node, i); r.setEnd(node, i + 1);
                           return r.getBoundingClientRect(); };
    const first = glyph(0), last = glyph(text.length - 1);
    const inside = (r, b) => r.width > 0 && r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
    const count = row.querySelector('.nm .muted');
    return [inside(first, box), !inside(last, box), cut,
            count ? inside(count.getBoundingClientRect(), whole) : null];)";

TEST(SysmonFit, LongNamesShowTheirBeginningAndAreCutAtTheirEnd) {
  use_locale("fa_IR.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    const std::string ltr = "kworker/u64:12:2-cgroup_pidlist_destroy-" + std::string(120, 'q') + "-tail";
    std::string rtl = "برنامهٔ-بسیار-درازِ-آزمایشی";
    for (int i = 0; i < 40; ++i) rtl += "-نامِ-دراز";
    rtl += "-پایان";
    const std::string user = "a-remarkably-long-user-name-" + std::string(140, 'u') + "-end";
    must(shell.eval("main", "const LTR = " + json(ltr).dump() + ", RTL = " + json(rtl).dump() +
                                ", USER = " + json(user).dump() + R"(;
        const procs = [];
        const add = (pid, name, u) => procs.push({ pid, ppid: 1, name, user: u, cpu: 1, mem: 1048576,
            vmem: 0, status: 'sleeping', readRate: 0, writeRate: 0, start: 0, cmd: name + ' --run' });
        add(910001, LTR, 'tester'); add(910002, LTR, 'tester'); add(910003, RTL, 'tester');
        add(910004, 'short', USER);
        S.procs = procs; S.me = 'tester'; S.appPids = new Set(); S.sel = null;
        S.open = { 'u:tester': true }; go('processes'); return true)"));
    auto cut = [&](const std::string& table, const std::string& key, const std::string& text) {
      return must(
          shell.eval("main", "const __args = " + json::array({table, key, text}).dump() + ";" + name_cut_js));
    };
    struct place {
      const char* view;
      const char* table;
      std::string key;
      std::string text;
      json want;
    };
    const std::vector<place> places = {
        // A group of two keeps its count in view beside the shortened name.
        {"processes", "#tProc", "g:a:" + ltr, ltr, {true, true, true, true}},
        {"processes", "#tProc", "g:a:" + rtl, rtl, {true, true, true, nullptr}},
        {"details", "#tDetails", "p:910001", ltr, {true, true, true, nullptr}},
        {"details", "#tDetails", "p:910003", rtl, {true, true, true, nullptr}},
        {"users", "#tUsers", "u:" + user, user, {true, true, true, nullptr}},
        // A user's process keeps its pid in view.
        {"users", "#tUsers", "p:910001", ltr, {true, true, true, true}},
    };
    for (const auto& p : places) {
      SCOPED_TRACE(std::string(p.view) + " " + p.key.substr(0, 30));
      must(shell.eval("main", std::string("go('") + p.view + "'); return true"));
      EXPECT_EQ(cut(p.table, p.key, p.text), p.want);
      shot(shell, std::string("names-") + p.view);
    }
    // The user column of the details view, and a user's own processes, are names too.
    must(shell.eval("main", "go('details'); return true"));
    EXPECT_EQ(must(shell.eval("main",
                              "const cell = document.querySelector('#tDetails tr[data-key=\"p:910004\"]')"
                              ".cells[3].firstElementChild; const r = document.createRange();"
                              "r.setStart(cell.firstChild, 0); r.setEnd(cell.firstChild, 1);"
                              "const g = r.getBoundingClientRect(), b = cell.getBoundingClientRect();"
                              "return [g.left >= b.left - 0.5, cell.scrollWidth > cell.clientWidth]")),
              (json{true, true}));
  });
}

// Every head cell of every table, sorted each way so its arrow shows, in each language: whether its
// label, total and arrow fit the cell. The answer lists those that do not.
constexpr const char* heads_fit_js = R"(
    const over = [];
    for (const lang of ['fa', 'en', 'de']) {
      setLanguage(lang); applyLang();
      for (const view of ['processes', 'details', 'users', 'history', 'services', 'startup']) {
        go(view);
        const count = currentTable().tHead.rows[0].cells.length;
        for (let i = 0; i < count; i++) {
          const [name, key] = currentTable().tHead.rows[0].cells[i].dataset.sort.split(':');
          for (const dir of [1, -1]) {
            S.sort[name] = [key, dir]; render();
            const cell = currentTable().tHead.rows[0].cells[i];
            const parts = [...cell.children];
            const room = cell.getBoundingClientRect();
            const pad = parseFloat(getComputedStyle(cell).paddingLeft) + parseFloat(getComputedStyle(cell).paddingRight);
            const fits = cell.scrollWidth <= cell.clientWidth && parts.every(p => {
              const r = p.getBoundingClientRect();
              return r.left >= room.left - 0.5 && r.right <= room.right + 0.5 && r.width > 0;
            });
            if (!fits || !cell.querySelector('.arrow'))
              over.push([lang, view, key, dir, cell.textContent, cell.scrollWidth, cell.clientWidth, pad].join(' '));
          }
        }
      }
    }
    return over;)";

// Every tile summary shows whole: no figure is cut.
constexpr const char* tiles_fit_js = R"(
    go('performance');
    return [...document.querySelectorAll('#perfList .psum')]
        .filter(s => s.scrollWidth > s.clientWidth || s.scrollHeight > s.clientHeight + 1)
        .map(s => s.textContent);)";

TEST(SysmonFit, HeadsArrowsAndTileSummariesFitAt1280AndWider) {
  use_locale("de_CH.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    // Figures as wide as they get: a busy disk, a busy interface and a graphics card.
    must(shell.eval("main", R"(
        S.diskRate = { read: 1023 * 1024 * 1024 - 1, write: 1023 * 1024 * 1024 - 1 };
        S.snap = Object.assign({}, S.snap, { networks: [{ name: 'enp0s31f6', virtual: false, rx_per_s: 123456789,
            tx_per_s: 98765432, rx_total: 9e12, tx_total: 9e12 }] });
        S.gpus = [{ id: 'card0', name: 'GeForce', util: 100, temp: 88 }];
        S.services = [{ name: 'a', desc: 'b', state: 'running', raw: 'running', start: 'auto' }];
        S.startup = [{ name: 'a', command: 'b', location: 'c', enabled: 1 }];
        return true)"));
    for (auto [width, height] : {std::pair{1920, 1080}, std::pair{1280, 800}}) {
      SCOPED_TRACE(width);
      if (width != 1920) {
        ASSERT_TRUE(resize_main(shell, width, height));
      }
      EXPECT_EQ(must(shell.eval("main", heads_fit_js)), json::array());
      for (const char* lang : {"fa", "en", "de"}) {
        SCOPED_TRACE(lang);
        must(shell.eval("main", std::string("setLanguage('") + lang + "'); applyLang(); return true"));
        EXPECT_EQ(must(shell.eval("main", tiles_fit_js)), json::array());
        if (width == 1280) shot(shell, std::string("tiles-") + lang);
      }
      must(shell.eval("main",
                      "setLanguage('de'); applyLang(); S.sort.details = ['mem', -1]; go('details');"
                      "return true"));
      shot(shell, "heads-de-" + std::to_string(width));
    }
  });
}

}  // namespace
