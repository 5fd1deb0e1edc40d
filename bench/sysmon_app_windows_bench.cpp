// Cost of one program-window listing as the page's refresh pays it on the main thread: a wmctrl run
// and its parsing. Needs a display with a window manager (`make bench` provides one) and wmctrl on
// PATH; without wmctrl it prints no figure, since a failed start would measure nothing of use.
// Prints a FIGURE line.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>

#include "bench/recording_reporter.hpp"
#include "config/panel.hpp"
#include "src/system_monitor/commands.hpp"

namespace {

void app_windows(benchmark::State& state) {
  std::size_t pids = 0;
  for (auto _ : state) {
    fw::reply reply = velto::system_monitor::sysmon_app_windows(velto::compiled_panel_url);
    pids = reply ? reply->at("pids").size() : 0;
    benchmark::DoNotOptimize(pids);
  }
  state.counters["pids"] = static_cast<double>(pids);
}

}  // namespace

int main(int argc, char** argv) {
  g_autofree char* wmctrl = g_find_program_in_path("wmctrl");
  if (wmctrl == nullptr) {
    fmt::print("sysmon_app_windows: wmctrl is not on PATH, no figure\n");
    return 0;
  }
  benchmark::RegisterBenchmark("sysmon_app_windows", app_windows)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velto::bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double seconds = reporter.seconds("sysmon_app_windows");
  if (seconds >= 0) fmt::print("FIGURE sysmon_app_windows_ms {:.2f} ms\n", seconds * 1e3);
}
