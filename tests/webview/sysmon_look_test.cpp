// The System Monitor page as a user sees it, in the real shell with real pointer events: the selected
// and hovered rows and tiles stand out, clicks land while the page refreshes, system texts keep their
// own direction inside the Persian page, and the layout holds in a narrow window. PNG snapshots of the
// processes, performance and details views go to /tmp for a look.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// The centre of the element that `selector` finds, in the view's pixels.
std::pair<double, double> centre_of(shell_driver& shell, const std::string& selector) {
  auto box = must(shell.eval("main", "const r = document.querySelector(" + json(selector).dump() +
                                         ").getBoundingClientRect(); return [r.x + r.width / 2, "
                                         "r.y + r.height / 2]"));
  if (!box.is_array()) return {0, 0};
  return {box[0].get<double>(), box[1].get<double>()};
}

// Fixture processes in place of the machine's, drawn at once: "name:cpu:members" entries, one group
// each, every member its own pid from 900000 on.
std::string fake_procs_js(const std::vector<std::string>& groups) {
  return "const groups = " + json(groups).dump() + R"(;
      const procs = [];
      let pid = 900000;
      for (const g of groups) {
        const [name, cpu, members] = g.split(':');
        for (let i = 0; i < Number(members || 1); i++)
          procs.push({ pid: pid++, ppid: 1, name, user: 'tester', cpu: Number(cpu), mem: 0, vmem: 0,
                       status: 'sleeping', readRate: 0, writeRate: 0, cmd: name + ' --run' });
      }
      S.procs = procs; S.me = 'nobody'; S.appPids = new Set(); S.sel = null; S.open = {};
      render();)";
}

// The colour at (x, y) of a picture, as red, green and blue.
std::array<int, 3> rgb(const shell_driver::picture& shot, double x, double y) {
  std::uint32_t p = shot.at(static_cast<int>(x), static_cast<int>(y));
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

int difference(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  int most = 0;
  for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// Moves the pointer onto the element that `selector` finds and waits until the page has it under the
// pointer and has drawn it so; a busy machine may take a second move.
bool hover(shell_driver& shell, const std::string& selector) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto [x, y] = centre_of(shell, selector);
    shell.pointer("main", "move", x + attempt, y);
    if (shell.wait_for(
            "main", "return document.querySelector(" + json(selector).dump() + ").matches(':hover')", 1s)) {
      must(shell.eval("main", painted_js));
      return true;
    }
  }
  return false;
}

// A point near the top of a cell (or tile), where only its background shows.
std::pair<double, double> background_of(shell_driver& shell, const std::string& selector) {
  auto box = must(shell.eval("main", "const r = document.querySelector(" + json(selector).dump() +
                                         ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + 3]"));
  if (!box.is_array()) return {0, 0};
  return {box[0].get<double>(), box[1].get<double>()};
}

TEST(SysmonLook, SelectedAndHoveredRowsAndTilesStandOutInBothPalettes) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      // Four rows alike: "beta" selected, "delta" under the pointer, "gamma" their plain neighbour. The
      // CPU cells are shaded, the status cells are not.
      must(shell.eval("main", "S.theme = '" + std::string(theme) + "'; applyTheme(); go('processes');" +
                                  fake_procs_js({"alpha:30", "beta:30", "gamma:30", "delta:30"}) +
                                  "document.querySelector('#tProc tr[data-key=\"g:b:beta\"]').click();" +
                                  painted_js));
      ASSERT_TRUE(hover(shell, "#tProc tr[data-key='g:b:delta'] td:nth-child(3)"));
      auto shot = shell.pixels("main");
      ASSERT_GT(shot.width, 0);
      for (const char* cell : {"td:nth-child(3)", "td:nth-child(2)"}) {
        SCOPED_TRACE(cell);
        auto colour = [&](const char* name) {
          auto [x, y] = background_of(shell, "#tProc tr[data-key='g:b:" + std::string(name) + "'] " + cell);
          return rgb(shot, x, y);
        };
        auto plain = colour("gamma");
        EXPECT_GE(difference(colour("beta"), plain), 8) << "selected";
        EXPECT_GE(difference(colour("delta"), plain), 5) << "hovered";
        EXPECT_EQ(difference(colour("alpha"), plain), 0) << "neighbours alike";
      }
      auto shaded = background_of(shell, "#tProc tr[data-key='g:b:gamma'] td:nth-child(3)");
      auto unshaded = background_of(shell, "#tProc tr[data-key='g:b:gamma'] td:nth-child(2)");
      EXPECT_GE(
          difference(rgb(shot, shaded.first, shaded.second), rgb(shot, unshaded.first, unshaded.second)), 8)
          << "the CPU cells are shaded";

      // The performance tiles: the processor's selected, the disk's under the pointer, memory plain.
      must(shell.eval("main", "S.perfSel = 'cpu'; go('performance');" + std::string(painted_js)));
      // A refresh that brings a new set of tiles (the graphics cards come later) redraws the list, and
      // the new tile is not under the pointer until it moves: take the picture again until the tile
      // was still the hovered one after it.
      const std::string disk = "#perfList .ptile[data-tile=disk]";
      auto tiles = shell.pixels("main");
      for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(hover(shell, disk));
        must(shell.eval(
            "main", "window.__hoveredTile = document.querySelector(" + json(disk).dump() + "); return true"));
        tiles = shell.pixels("main");
        if (*shell.eval("main",
                        "return window.__hoveredTile.isConnected && "
                        "window.__hoveredTile.matches(':hover')") == json(true))
          break;
      }
      auto tile = [&](const char* id) {
        auto [x, y] = background_of(shell, std::string("#perfList .ptile[data-tile=") + id + "]");
        return rgb(tiles, x, y);
      };
      EXPECT_GE(difference(tile("cpu"), tile("mem")), 8) << "selected tile";
      EXPECT_GE(difference(tile("disk"), tile("mem")), 5) << "hovered tile";
      ASSERT_TRUE(shell.pointer("main", "move", 1, 1));
    }
  });
}

// At the fastest speed, a press lands before a refresh and its release after it: the head sorts, the row
// is selected and a double click opens its group, though the refresh rewrote the head's totals and the
// row's figures in between.
TEST(SysmonLook, ClicksLandAcrossARefresh) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    // Every refresh changes the machine's usage and the share of two processes of a program "aaa-twin"
    // (the first of the shell's user's), so that the head and that row always read differently after it.
    must(shell.eval("main", R"(
        if (!window.__realCall) {
          window.__realCall = window.call;
          let n = 0;
          // No window list: the rows above stay where they are.
          window.call = (cmd, args) => cmd === 'sysmon_app_windows' ? Promise.resolve({ pids: [] }) :
                                       __realCall(cmd, args).then((r) => {
            n++;
            if (cmd === 'sysmon_snapshot' && r && r.cpu) r.cpu.usage = 5 + (n % 80);
            if (cmd === 'sysmon_processes' && r && Array.isArray(r.processes))
              for (const pid of [990101, 990102])
                r.processes.push({ pid, ppid: 1, name: 'aaa-twin', cpu: 1 + (n % 50), mem: 0,
                                   user: (r.processes.find(p => p.pid === r.self) || {}).user,
                                   status: 'sleeping', read: 0, written: 0 });
            return r;
          });
        }
        S.appPids = new Set(); S.speed = 'high'; schedule(); await tick(); return true)"));
    // A busy page may answer the test's look between the quick clicks and the last press slowly: the
    // double-click time is made long enough for that.
    int usual_time = 0;
    ASSERT_TRUE(shell.on_main([&] {
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &usual_time, nullptr);
      g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 5000, nullptr);
      return true;
    }));
    // `clicks` - 1 quick clicks, then a press, a refresh, and the release.
    auto across_a_refresh = [&](const std::string& selector, int clicks = 1) {
      auto [x, y] = centre_of(shell, selector);
      ASSERT_TRUE(shell.pointer("main", "move", x, y));
      for (int i = 1; i < clicks; ++i) {
        ASSERT_TRUE(shell.pointer("main", "press", x, y));
        ASSERT_TRUE(shell.pointer("main", "release", x, y));
      }
      must(shell.eval("main", "const e = document.querySelector(" + json(selector).dump() +
                                  "); window.__before = [S.lastAt, e, e.textContent]; return true"));
      ASSERT_TRUE(shell.pointer("main", "press", x, y));
      // The refresh between the press and the release really rewrote the element pressed on, or the
      // figures under it.
      ASSERT_TRUE(shell.wait_for("main", "return S.lastAt !== __before[0] && !S.busy", 5s));
      EXPECT_EQ(must(shell.eval(
                    "main", "return !__before[1].isConnected || __before[1].textContent !== __before[2]")),
                true);
      ASSERT_TRUE(shell.pointer("main", "release", x, y));
    };
    across_a_refresh("#tProc th[data-sort='processes:cpu']");
    EXPECT_EQ(must(shell.eval("main", "return S.sort.processes")), (json{"cpu", -1}));

    const std::string row = "#tProc tr[data-key='g:a:aaa-twin']";
    must(shell.eval("main", "S.sort.processes = ['name', 1]; render(); " +
                                std::string("document.querySelector(") + json(row).dump() +
                                ").scrollIntoView({block: 'center'}); " + painted_js));
    across_a_refresh(row);
    const std::string seen = "return [S.sel, document.querySelector(" + json(row).dump() +
                             ").classList.contains('sel'), !!S.open['g:a:aaa-twin']]";
    EXPECT_EQ(must(shell.eval("main", seen)), (json{"g:a:aaa-twin", true, false}));
    // A double click whose second release comes after a refresh opens the group.
    must(shell.eval("main", "S.sel = null; render(); return true"));
    across_a_refresh(row, 2);
    EXPECT_EQ(must(shell.eval("main", seen)), (json{"g:a:aaa-twin", true, true}));
    must(shell.eval("main", "S.speed = 'paused'; schedule(); return true"));
    shell.on_main([&] {
      g_object_set(gtk_settings_get_default(), "gtk-double-click-time", usual_time, nullptr);
      return true;
    });
  });
}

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

// Ending a user's processes, or a tree, opens with Cancel focused, so that Delete and then Enter end
// nothing; ending one process still offers its own button first. Kills are answered by a stand-in.
TEST(SysmonLook, EndingManyProcessesOpensWithCancelFocused) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    must(shell.eval("main", R"(
        window.__kills = [];
        const real = window.call;
        window.call = (cmd, args) => cmd === 'sysmon_kill' ? (__kills.push(args), Promise.resolve({ ended: 1 }))
                                                           : real(cmd, args);
        return true)"));
    struct focus_case {
      const char* view;
      const char* select;  // JS giving the row key to select
      bool shift;
      const char* focused;
    };
    const focus_case cases[] = {
        {"users", "S.userGroups.find(g => g.pids.length > 1).key", false, "Cancel"},
        {"details", "'p:' + S.self", true, "Cancel"},
        {"details", "'p:' + S.self", false, "End task"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.view) + " " + c.select + (c.shift ? " shift" : ""));
      auto seen = must(shell.eval(
          "main", std::string("go('") + c.view + "'); S.sel = " + c.select + "; renderCmdbar();" +
                      "document.activeElement.blur();" +
                      "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', shiftKey: " +
                      (c.shift ? "true" : "false") + ", bubbles: true, cancelable: true }));" +
                      R"(const focused = document.activeElement.textContent;
                      document.activeElement.click();)" +
                      until_js("document.getElementById('scrim').hidden") +
                      "return [focused, document.getElementById('scrim').hidden]"));
      EXPECT_EQ(seen, (json{c.focused, true}));
    }
    // Enter on the focused Cancel ended nothing; on the single process's own button it ended it.
    EXPECT_EQ(must(shell.eval("main", "return __kills.length")), 1);
  });
}

// At 1000 × 700 the rail shows icons only, with their texts as tooltips, a long name is shortened with
// its count still in view, and in English the scrollbar lies beside the head's last column, not over it.
TEST(SysmonLook, NarrowWindowsKeepTheRailTheCountAndTheHeadClear) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    auto resize = [&](int width, int height) {
      shell.on_main([&] {
        GtkWindow* window = GTK_WINDOW(shell.app().native_window("main"));
        gtk_window_unmaximize(window);
        gtk_window_resize(window, width, height);
        return 0;
      });
      return shell.wait_for(
          "main",
          "return innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height),
          10s);
    };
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

TEST(SysmonLook, SnapshotsOfTheMainViews) {
  for (const char* lang : {"en_US.UTF-8", "fa_IR.UTF-8"}) {
    SCOPED_TRACE(lang);
    use_locale(lang);
    const std::string code = lang[0] == 'f' ? "fa" : "en";
    run_shell_in_process({}, [&](shell_driver& shell) {
      wait_page_started(shell);
      must(shell.eval("main", "for (let i = 0; i < 5; i++) await tick(); return true"));
      // The second row of the view selected, the fourth under the pointer (found again by its key, as a
      // drawn row may be drawn anew).
      auto shot = [&](const std::string& view, const std::string& rows, const std::string& key) {
        auto hovered = must(shell.eval("main", "go('" + view + "'); const rows = document.querySelectorAll(" +
                                                   json(rows).dump() +
                                                   "); rows[1].click(); await new Promise(r => "
                                                   "setTimeout(r, 100)); return rows[3].dataset." +
                                                   key));
        EXPECT_TRUE(hover(shell, rows + "[data-" + key + "=" + hovered.dump() + "]"));
        EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-look-" + code + "-" + view + ".png"));
      };
      shot("processes", "#tProc tbody tr[data-key]", "key");
      shot("performance", "#perfList .ptile", "tile");
      shot("details", "#tDetails tbody tr[data-key]", "key");
    });
  }
}

}  // namespace
