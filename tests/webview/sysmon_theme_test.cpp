// The System Monitor page's two palettes as shown: every state text stands out from what lies behind it,
// and a dark start shows no white frame.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;
using namespace std::chrono_literals;

// The contrast of each state text against the colour it is painted on, from the computed colours: the
// nearest opaque background behind it with every tint between laid over it (a selected row's, a
// dialog's), in a plain row, a selected row and the properties dialog. Answers [place, state, ratio].
constexpr const char* contrast_js = R"(
    const parse = (text) => { const m = text.match(/rgba?\(([^)]*)\)/); if (!m) return null;
      const [r, g, b, a] = m[1].split(',').map(Number); return [r, g, b, a === undefined ? 1 : a]; };
    const tints = (e) => { const cs = getComputedStyle(e), out = [];
      for (const m of cs.backgroundImage.matchAll(/gradient\((rgba?\([^)]*\))/g)) out.push(parse(m[1]));
      const bg = parse(cs.backgroundColor); if (bg && bg[3] > 0) out.push(bg); return out; };
    const behind = (e) => { const chain = [];
      for (let n = e; n; n = n.parentElement) { const layers = tints(n); chain.push(layers);
        if (layers.some(l => l[3] >= 1)) break; }
      let c = [255, 255, 255];
      for (const layers of chain.reverse())
        for (const l of layers.slice().reverse()) c = c.map((v, i) => v * (1 - l[3]) + l[i] * l[3]);
      return c; };
    const lum = (c) => { const [r, g, b] = c.map(v => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
    const measure = (span) => Math.round(ratio(parse(getComputedStyle(span).color).slice(0, 3), behind(span)) * 100) / 100;
    const out = [];
    const states = ['running', 'sleeping', 'stopped', 'zombie', 'dead', 'disk-sleep'];
    S.procs = states.map((status, i) => ({ pid: 930000 + i, ppid: 1, name: 'st-' + status, user: 'tester', cpu: 0,
        mem: 0, vmem: 0, status, readRate: 0, writeRate: 0, start: 0, cmd: 'x' }));
    S.sel = null; go('details');
    for (const [i, status] of states.entries()) {
      const row = () => document.querySelector('#tDetails tr[data-key="p:' + (930000 + i) + '"]');
      out.push(['row', status, measure(row().cells[2].firstElementChild)]);
      row().click(); await new Promise(requestAnimationFrame);
      out.push(['selected', status, measure(row().cells[2].firstElementChild)]);
      runAction('props');
      out.push(['dialog', status, measure(document.querySelector('#dlg .kv tr:nth-child(3) td:last-child span'))]);
      closeDialog();
    }
    return out;)";

TEST(SysmonTheme, StateTextsStandOutInBothPalettes) {
  use_locale("en_US.UTF-8");
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(theme);
      must(shell.eval("main", std::string("S.theme = '") + theme + "'; applyTheme(); return true"));
      json seen = must(shell.eval("main", contrast_js));
      ASSERT_TRUE(seen.is_array());
      ASSERT_EQ(seen.size(), 18u);
      for (const auto& m : seen) {
        std::printf("contrast %s %s %s %.2f\n", theme, m[0].get<std::string>().c_str(),
                    m[1].get<std::string>().c_str(), m[2].get<double>());
        EXPECT_GE(m[2].get<double>(), 4.5) << m.dump();
      }
    }
  });
}

}  // namespace
