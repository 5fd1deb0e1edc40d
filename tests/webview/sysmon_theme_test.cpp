// The System Monitor page's two palettes as shown: every state text stands out from what lies behind it,
// and a dark start shows no white frame.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

// What the main window's first frame shows: near-white and dark samples on a grid over it.
struct first_frame {
  std::atomic<bool> taken{false};
  int samples = 0, white = 0, dark = 0;
};

gboolean on_draw(GtkWidget* window, cairo_t* cr, gpointer data) {
  auto* frame = static_cast<first_frame*>(data);
  if (frame->taken.load() || gtk_widget_get_allocated_width(window) < 200) return FALSE;
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  cairo_surface_t* image = cairo_surface_map_to_image(target, nullptr);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data_at = cairo_image_surface_get_data(image);
  for (int y = h / 40; data_at && y < h; y += h / 20) {
    for (int x = w / 40; x < w; x += w / 20) {
      std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data_at + y * stride + x * 4);
      int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      frame->samples++;
      if (r > 0xe0 && g > 0xe0 && b > 0xe0) frame->white++;
      if (r < 0x40 && g < 0x40 && b < 0x40) frame->dark++;
    }
  }
  cairo_surface_unmap_image(target, image);
  frame->taken = true;
  return FALSE;
}

TEST(SysmonTheme, ADarkStartShowsNoWhiteFrame) {
  use_locale("en_US.UTF-8");
  // A first run stores the dark theme; the page's storage outlives the run.
  run_shell_in_process({}, [&](shell_driver& shell) {
    wait_page_started(shell);
    must(shell.eval("main", "store.set('theme', 'dark'); return true"));
  });
  first_frame frame;
  run_shell_in_process({}, [&](shell_driver& shell) {
    // Setup is done and the main window still hidden: its first frame comes with the hand-over.
    ASSERT_FALSE(window_shown(shell));
    shell.on_main([&] {
      return g_signal_connect_after(shell.app().native_window("main"), "draw", G_CALLBACK(on_draw), &frame);
    });
    ASSERT_TRUE(eventually([&] { return frame.taken.load(); }, 30s));
    std::printf("first frame: %d samples, %d white, %d dark\n", frame.samples, frame.white, frame.dark);
    EXPECT_GT(frame.samples, 100);
    EXPECT_EQ(frame.white, 0);
    EXPECT_EQ(frame.dark, frame.samples);
    ASSERT_TRUE(shell.wait_for("main", page_refreshed_js));
    EXPECT_EQ(must(shell.eval("main", "return document.documentElement.dataset.theme")), "dark");
  });
}

}  // namespace
