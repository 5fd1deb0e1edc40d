// One command's round trip through the real web view (page -> channel -> grant -> handler -> page),
// against a page-side await that never leaves the page, measured in the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>

#include "bench/recording_reporter.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

velto::test::shell_driver* shell = nullptr;
constexpr int calls_per_sample = 200;
// A fixed count: each sample is a whole page-side loop, far longer than the per-call time it reports.
constexpr int samples = 25;

// Timed inside the page, so the harness's own evaluation round trip is not counted.
void in_page(benchmark::State& state, const char* awaited) {
  std::string body = fmt::format(
      "const t0 = performance.now(); for (let i = 0; i < {}; i++) await {}; return performance.now() - t0;",
      calls_per_sample, awaited);
  for (auto _ : state) {
    auto ms = shell->eval("main", body);
    if (!ms || !ms->is_number()) {
      state.SkipWithError("evaluation failed");
      return;
    }
    state.SetIterationTime(ms->get<double>() / 1000.0 / calls_per_sample);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velto::bench::recording_reporter reporter;
  int code = velto::test::run_shell_in_process({}, [&](velto::test::shell_driver& driver) {
    if (!driver.wait_loaded("main")) return;
    shell = &driver;
    benchmark::RegisterBenchmark("channel_round_trip", in_page, "window.__VL_IPC__.invoke('fw.app.version')")
        ->UseManualTime()
        ->Iterations(samples)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("page_await", in_page, "Promise.resolve(1)")
        ->UseManualTime()
        ->Iterations(samples)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  });
  benchmark::Shutdown();
  double trip = reporter.seconds("channel_round_trip"), await = reporter.seconds("page_await");
  if (trip < 0 || await < 0) {
    fmt::print(stderr, "channel_bench: no results\n");
    return 1;
  }
  fmt::print("FIGURE channel_round_trip {:.1f} us\n", trip * 1e6);
  if (await > 0) fmt::print("RATIO channel_round_trip_vs_page_await {:.1f}\n", trip / await);
  return code;
}
