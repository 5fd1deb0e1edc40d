// Cost of the access-grant check that every page call pays before it is routed: an admitted call from
// the embedded page, an admitted call from a platform page (which parses the origin) and a refused
// call. Prints FIGURE and RATIO lines.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "bench/recording_reporter.hpp"
#include "config/access_grant.hpp"
#include "config/panel.hpp"

namespace {

struct call_kind {
  std::string name;
  std::string command;
  std::string window;
  std::string origin;
  bool admitted;
};

const std::vector<call_kind> kinds = {
    {"admit_local", "sysmon_snapshot", "main", "vlapp://localhost", true},
    {"admit_remote", "sysmon_snapshot", "main", "https://x.a.velto.test", true},
    {"refuse_splash", "sysmon_snapshot", "splash", "vlapp://localhost", false},
    {"refuse_foreign", "sysmon_snapshot", "main", "https://example.com", false},
};

const velto::access_grant& grant() {
  static const velto::access_grant g =
      velto::build_access_grant({std::string(velto::panel_host), std::string(velto::sibling_host),
                                 std::string(velto::platform_domain)})
          .value();
  return g;
}

void check(benchmark::State& state, const call_kind& k) {
  const velto::access_grant& g = grant();
  for (auto _ : state) {
    const auto* entries = velto::admit(g, k.command, k.window, k.window, k.origin);
    if ((entries != nullptr) != k.admitted) {
      state.SkipWithError("unexpected admission result");
      break;
    }
    benchmark::DoNotOptimize(entries);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const call_kind& k : kinds)
    benchmark::RegisterBenchmark(k.name.c_str(), check, k)->Unit(benchmark::kNanosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velto::bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const call_kind& k : kinds)
    if (double t = reporter.seconds(k.name); t >= 0) fmt::print("FIGURE {} {:.1f} ns\n", k.name, t * 1e9);
  double local = reporter.seconds("admit_local"), remote = reporter.seconds("admit_remote");
  if (local > 0 && remote >= 0) fmt::print("RATIO admit_remote_vs_local {:.1f}\n", remote / local);
}
