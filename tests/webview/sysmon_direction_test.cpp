// System texts on the Persian System Monitor page keep their own direction, and their runs of blanks.
#include <gtest/gtest.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// Where a text lands inside the element that `selector` finds (in its first text node holding it):
// whether its first character is left of its last, and how many pairs of blanks in it show both blanks.
constexpr const char* glyphs_js = R"(
    const [selector, text] = __args;
    const root = document.querySelector(selector);
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    let node = null;
    while (walk.nextNode()) if (walk.currentNode.data.includes(text)) { node = walk.currentNode; break; }
    if (!node) return null;
    const at = node.data.indexOf(text);
    const box = (i) => { const r = document.createRange(); r.setStart(node, at + i); r.setEnd(node, at + i + 1);
                         return r.getBoundingClientRect(); };
    let pairs = 0;
    for (let i = 0; i + 1 < text.length; i++)
      if (text[i] === ' ' && text[i + 1] === ' ' && box(i).width > 0 && box(i + 1).width > 0) pairs++;
    return [box(0).left < box(text.length - 1).left, pairs];)";

TEST(SysmonLook, SystemTextsKeepTheirOwnDirectionInPersian) {
  use_locale("fa_IR.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    must(shell.eval("main", R"(
        S.snap = Object.assign({}, S.snap, { load: [1.5, 2.25, 3],
            os: Object.assign({}, S.snap.os, { kernel: '7.3.0-fc-v793', host: '42-build.box' }) });
        S.perfSel = 'cpu'; go('performance'); return true)"));
    auto glyphs = [&](const std::string& selector, const std::string& text) {
      return must(
          shell.eval("main", "const __args = " + json::array({selector, text}).dump() + ";" + glyphs_js));
    };
    // Read left to right, as written: the first character at the left, the last at the right.
    for (const char* text : {"7.3.0-fc-v793", "42-build.box"}) {
      SCOPED_TRACE(text);
      auto seen = glyphs("#perfMain .kv", text);
      ASSERT_TRUE(seen.is_array());
      EXPECT_TRUE(seen[0].get<bool>());
    }
    // The two blanks between the load figures, and between the processor's use and speed on its tile,
    // both take room.
    std::string load = must(shell.eval("main", "return [1.5, 2.25, 3].map(v => nf(v, 2)).join('  ')"));
    auto loads = glyphs("#perfMain .kv .pre", load);
    ASSERT_TRUE(loads.is_array()) << load;
    EXPECT_EQ(loads[1], 2) << load;
    std::string tile =
        must(shell.eval("main", "return document.querySelector('#perfList .ptile .psum').textContent"));
    auto tiles = glyphs("#perfList .ptile .psum", tile);
    ASSERT_TRUE(tiles.is_array()) << tile;
    EXPECT_EQ(tiles[1], 1) << tile;

    // A name in a dialog's title keeps its direction too.
    must(shell.eval("main", R"(S.procs = S.procs.concat([{ pid: 990001, name: '7.3.0-fc', user: 'x', cpu: 0,
        mem: 0, status: 'sleeping', readRate: 0, writeRate: 0 }]); S.sel = 'p:990001'; runAction('end');
        return true)"));
    auto title = glyphs("#dlg h2", "7.3.0-fc");
    ASSERT_TRUE(title.is_array());
    EXPECT_TRUE(title[0].get<bool>());
    must(shell.eval("main", "closeDialog(); return true"));
  });
}

}  // namespace
