// The System Monitor page's selected and hovered rows and tiles, in the real shell with real pointer
// events: they stand out in both palettes. PNG snapshots of the processes, performance and details views,
// with a row selected and another under the pointer, go to /tmp for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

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
      ASSERT_TRUE(hover_over(shell, "#tProc tr[data-key='g:b:delta'] td:nth-child(3)"));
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
        ASSERT_TRUE(hover_over(shell, disk));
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
                                                   json(rows).dump() + "); rows[1].click(); " + painted_js +
                                                   " return rows[3].dataset." + key));
        EXPECT_TRUE(hover_over(shell, rows + "[data-" + key + "=" + hovered.dump() + "]"));
        EXPECT_TRUE(shell.snapshot("main", "/tmp/velto-sysmon-look-" + code + "-" + view + ".png"));
      };
      shot("processes", "#tProc tbody tr[data-key]", "key");
      shot("performance", "#perfList .ptile", "tile");
      shot("details", "#tDetails tbody tr[data-key]", "key");
    });
  }
}

}  // namespace
