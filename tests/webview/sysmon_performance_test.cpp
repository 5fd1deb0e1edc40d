// The performance view in the real shell: the charts' direction, the series length, tile filters, and
// PNG snapshots of the performance and processes views under /tmp for a look.
#include <gtest/gtest.h>

#include "tests/support/page_scripts.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace velto::test;

// ---- performance

TEST(SysmonViews, ChartsSeriesTilesAndSnapshots) {
  for (const char* lang : {"en_US.UTF-8", "fa_IR.UTF-8"}) {
    SCOPED_TRACE(lang);
    use_locale(lang);
    const bool rtl = lang[0] == 'f';
    run_shell_in_process({}, [&](shell_driver& shell) {
      wait_page_started(shell);
      // The newest sample at the trailing edge: probes at the top corners of a chart whose last value is
      // the maximum and every other 0.
      EXPECT_EQ(must(shell.eval("main", R"(
          const c = document.createElement('canvas');
          c.style.cssText = 'width:200px;height:100px;position:fixed;top:0;left:0';
          document.body.append(c);
          const data = Array(58).fill(0).concat(100, 100);
          draw(c, [{ data, color: '#ff0000' }], 100, false);
          const g = c.getContext('2d');
          const r = window.devicePixelRatio || 1;
          const alpha = (x) => g.getImageData(x, Math.round(2 * r), 1, 1).data[3];
          const out = [alpha(c.width - 2) > 0, alpha(1) > 0, c.width === Math.round(200 * r)];
          c.remove();
          return out)")),
                (json{!rtl, rtl, true}));

      // 61 refreshes leave 60 samples in every series.
      EXPECT_EQ(must(shell.eval("main", R"(for (let i = 0; i < 61; i++) await tick();
          const h = S.hist;
          const lists = [h.cpu, h.mem, h.diskR, h.diskW, h.temp, ...h.cores,
                         ...Object.values(h.net).flatMap(n => [n.rx, n.tx])];
          return [...new Set(lists.map(l => l.length))])")),
                (json{60}));

      // Runs a step, lets it paint, and keeps a snapshot under /tmp.
      auto shot = [&](const std::string& step, const std::string& name) {
        must(shell.eval("main", step + "; await new Promise(r => requestAnimationFrame(() => "
                                       "requestAnimationFrame(r))); return true"));
        EXPECT_TRUE(shell.snapshot(
            "main", std::string("/tmp/velto-sysmon-") + (rtl ? "fa" : "en") + "-" + name + ".png"));
      };
      const std::string theme = "applyTheme(); render()";
      shot("go('performance')", "performance");
      shot("S.theme = 'dark'; " + theme, "performance-dark");
      shot("go('processes')", "processes-dark");
      shot("S.theme = 'light'; " + theme, "processes-light");
      if (rtl) return;

      // Interfaces: the virtual and the ninth busiest get no tile; a 3.4 MB/s peak gives 5,000,000.
      EXPECT_EQ(must(shell.eval("main", R"(
          const nets = ['docker0', 'veth12', 'lo', 'br-3f', 'tap1', 'Loopback Pseudo'].map(
              (name) => ({ name, virtual: false, rx_total: 1e12, tx_total: 0, rx_per_s: 0, tx_per_s: 0 }));
          nets.push({ name: 'wlan9', virtual: true, rx_total: 1e12, tx_total: 0 });
          for (let i = 1; i <= 9; i++)
            nets.push({ name: 'eth' + i, virtual: false, rx_total: i * 1000, tx_total: i,
                rx_per_s: 0, tx_per_s: 0 });
          S.snap = Object.assign({}, S.snap, { networks: nets, temps: [] });
          S.gpus = [];
          S.hist.net.eth5 = { rx: [0, 3400000, 1000], tx: [0, 200, 0] };
          go('performance');
          const ids = [...document.querySelectorAll('#perfList .ptile')].map(t => t.dataset.tile);
          document.querySelector('#perfList .ptile[data-tile="net:eth5"]').click();
          const max = document.querySelector('#perfMain .pmax').textContent;
          const gone = (S.snap = Object.assign({}, S.snap, { networks: [] }), render(), S.perfSel);
          return [ids, max, gone])")),
                (json{json{"cpu", "mem", "disk", "net:eth9", "net:eth8", "net:eth7", "net:eth6", "net:eth5",
                           "net:eth4", "net:eth3", "net:eth2"},
                      "40.0 Mbps", "cpu"}));

      // Disk rates that stay 0 scale to 1; a card's engines in their order; the per-core grid.
      EXPECT_EQ(must(shell.eval("main", R"(
          S.hist.diskR = Array(60).fill(0); S.hist.diskW = Array(60).fill(0);
          document.querySelector('#perfList .ptile[data-tile="disk"]').click();
          const diskMax = document.querySelector('#perfMain .pmax').textContent;
          takeGpus(S, { gpus: [{ id: 'c0', name: 'Card', util: 40, temp: 51,
              ded_total: 1073741824, ded_used: 1,
                                 engines: { VideoEncode: 2, '3D': 1, VideoDecode: 3 } }], procs: {} });
          render();
          document.querySelector('#perfList .ptile[data-tile="gpu:c0"]').click();
          const tile = document.querySelector('#perfList .ptile[data-tile="gpu:c0"]');
          const engines = [...document.querySelectorAll('#perfMain .engines .line span:first-child')]
              .map(e => e.textContent);
          document.querySelector('#perfList .ptile[data-tile="cpu"]').click();
          document.querySelector('#perfMain [data-act=percore]').click();
          const cores = document.querySelectorAll('#perfMain canvas.chart-core').length;
          const toggle = document.querySelector('#perfMain [data-act=percore]').textContent;
          document.querySelector('#perfMain [data-act=percore]').click();
          return [diskMax, tile.querySelector('.pname').textContent,
              tile.querySelector('.psum').textContent, engines,
                  cores === S.hist.cores.length && cores > 0, toggle, localStorage['vl.sysmon.perCore']])")),
                (json{"1 B/s", "GPU 0", "Card · 40% (51°)", json{"3D", "Video decode", "Video encode"}, true,
                      "Overall utilization", "false"}));

      // A card with shared memory only: its memory chart follows shared_used against shared_total. The
      // line of 3 of 4 GiB lies a quarter down the chart (the first run of drawn pixels in the newest
      // column; grid lines are one pixel high).
      EXPECT_EQ(must(shell.eval("main", R"(
          const card = { id: 'c1', name: 'Shared', util: 5, shared_total: 4 * 1073741824,
                         shared_used: 3 * 1073741824, ded_used: 0, engines: {} };
          for (let i = 0; i < 3; i++) takeGpus(S, { gpus: [card], procs: {} });
          render();
          document.querySelector('#perfList .ptile[data-tile="gpu:c1"]').click();
          const c = document.querySelector('#perfMain .chart-gmem');
          const g = c.getContext('2d');
          const column = g.getImageData(c.width - 3, 0, 1, c.height).data;
          let top = -1;
          for (let y = 0; y + 2 < c.height && top < 0; y++)
            if (column[4 * y + 3] && column[4 * y + 7] && column[4 * y + 11]) top = y;
          return [document.querySelector('#perfMain .gmax').parentElement.firstChild.textContent,
                  document.querySelector('#perfMain .gmax').textContent,
                  Math.abs(top - c.height / 4) <= 3])")),
                (json{"Shared GPU memory", "4.0 GB", true}));

      // A refresh rewrites the figures under the chart in place: the same elements, reading as a body
      // drawn afresh, the composition bar at the new share.
      EXPECT_EQ(must(shell.eval("main", R"(
          const gib = 1073741824;
          const use = (used) => {
            S.snap = Object.assign({}, S.snap, { memory: { total: 8 * gib, used: used * gib,
                available: (8 - used) * gib, swap_total: 0, swap_used: 0 } });
            render();
          };
          document.querySelector('#perfList .ptile[data-tile="mem"]').click();
          use(2);
          const body = document.querySelector('#perfMain .pbody');
          const before = [...body.querySelectorAll('*')];
          use(6);
          const after = [...body.querySelectorAll('*')];
          const fresh = document.createElement('template');
          fresh.innerHTML = detailBody(perfTiles().find((x) => x.id === 'mem'));
          return [after.length === before.length && after.every((e, i) => e === before[i]),
                  body.innerHTML === fresh.innerHTML, body.querySelector('.fig').textContent,
                  body.querySelector('.composition i').style.width])")),
                (json{true, true, "In use6.0 GB", "75%"}));
    });
  }
}

}  // namespace
