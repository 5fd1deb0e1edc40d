// The System Monitor page's own work per refresh with 1,000 processes: taking the sample, the app usage
// and the processes table with its layout, timed inside the real web view with performance.now(). The
// backend reads a fixture machine, so the figure does not depend on what this computer runs. A quiet
// fixture changes no row between refreshes; the second run gives every process a new processor share at
// each refresh, so every drawn row is built and laid out anew; in the third one process comes and goes
// at the end of the list, out of view, so the list's length changes at every refresh and nothing in
// view does.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>

#include "src/system_monitor/state.hpp"
#include "tests/support/webview_harness.hpp"
#include "tests/unit/sysmon_fake_machine.hpp"

namespace {

constexpr int processes = 1000;
constexpr int ticks = 40;

// Wraps the sample and the render of each refresh; the layout is forced before the clock stops.
constexpr const char* measure_js = R"(
    localStorage.clear();
    const churn = 'CHURN', asked = window.call;
    if (churn !== 'quiet') {
      const ask = window.call;
      let round = 0;
      window.call = (cmd, args) => ask(cmd, args).then((r) => {
        if (cmd === 'sysmon_processes') {
          round++;
          if (churn === 'figures') r.processes.forEach((p, i) => (p.cpu = ((i * 7 + round) % 50) / 10));
          if (churn === 'length' && round % 2)
            r.processes.push(Object.assign({}, r.processes[0], {pid: 99999, name: 'zz-last'}));
        }
        return r;
      });
    }
    const spent = [];
    let started = 0;
    const take = window.takeSample, draw = window.render;
    window.takeSample = (...a) => { started = performance.now(); return take(...a); };
    window.render = () => {
      draw();
      document.body.offsetHeight;
      if (started) spent.push(performance.now() - started);
      started = 0;
    };
    S.speed = 'paused'; schedule(); go('processes');
    const idle = async () => { while (S.busy) await new Promise((r) => setTimeout(r, 2)); };
    await idle();
    await tick();
    spent.length = 0;
    const wall0 = performance.now();
    for (let i = 0; i < TICKS; i++) { await idle(); await tick(); }
    window.takeSample = take; window.render = draw; window.call = asked;
    const rows = document.querySelectorAll('#tProc tbody tr[data-key]').length;
    const listed = BODIES.tProc.rows.length;
    spent.sort((a, b) => a - b);
    return { wall: performance.now() - wall0, rows, listed, median: spent[spent.length >> 1],
             mean: spent.reduce((a, b) => a + b, 0) / spent.length };)";

}  // namespace

int main() {
  sysmon_test::fake_machine m;
  m.remove("proc/100");
  m.remove("proc/2");
  for (int i = 0; i < processes; ++i)
    m.write_process({.pid = 1000 + i,
                     .comm = fmt::format("task-{}", i % 700),
                     .utime = static_cast<std::uint64_t>(i),
                     .cmdline = fmt::format("/usr/bin/task-{}{}--serve", i % 700, '\0'),
                     .uid = 0u,
                     .io = std::pair<std::uint64_t, std::uint64_t>{4096u * i, 512u * i}});
  velto::test::run_options options;
  options.states = [&m](fw::state_registry& states) {
    states.manage(velto::system_monitor::make_monitor_state(m.config()));
  };
  nlohmann::json quiet, churn, length;
  int code = velto::test::run_shell_in_process(options, [&](velto::test::shell_driver& shell) {
    if (!shell.wait_loaded("main")) return;
    if (!shell.wait_for("main", "return typeof S === 'object' && S !== null && S.lastAt > 0",
                        std::chrono::seconds(10)))
      return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto measure = [&](const std::string& changing) {
      std::string body = measure_js;
      body.replace(body.find("TICKS"), 5, std::to_string(ticks));
      body.replace(body.find("CHURN"), 5, changing);
      auto r = shell.eval("main", body);
      return r ? *r : nlohmann::json();
    };
    quiet = measure("quiet");
    churn = measure("figures");
    length = measure("length");
  });
  for (const auto* result : {&quiet, &churn, &length}) {
    if (!result->is_object() || !(*result)["median"].is_number()) {
      fmt::print(stderr, "page_tick_bench: no result ({})\n", result->dump());
      return 1;
    }
  }
  auto report = [](const nlohmann::json& r, const char* figure) {
    fmt::print(
        "page_tick_bench: {} of {} rows drawn, mean {:.2f} ms, {:.0f} ms per refresh with the backend\n",
        r["rows"].get<int>(), r["listed"].get<int>(), r["mean"].get<double>(),
        r["wall"].get<double>() / ticks);
    fmt::print("FIGURE {} {:.2f} ms\n", figure, r["median"].get<double>());
  };
  report(quiet, "page_tick_1000_processes");
  report(churn, "page_tick_1000_processes_all_changing");
  report(length, "page_tick_1000_processes_one_coming_and_going");
  return code;
}
