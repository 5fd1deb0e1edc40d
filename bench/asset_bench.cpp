// Cost of serving one embedded asset (table lookup + whole-stream Brotli decode + content type),
// against a plain memcpy of the same decoded bytes in the same run. Prints FIGURE and RATIO lines.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/recording_reporter.hpp"
#include "config/asset_table.hpp"
#include "framework/asset_serving.hpp"

namespace {

// The name is the key that ties a run to its report: main registers it behind the prefixes serve_
// and memcpy_ and later asks the reporter for the same two strings, so it must be unique.
struct kind {
  std::string name;  // e.g. "index_html"
  std::string path;
};

const std::vector<kind> kinds = {
    {"index_html", "/index.html"},
    {"app_js", "/app.js"},
    {"style_css", "/style.css"},
    {"icon_svg", "/icon.svg"},
    {"icon_png", "/icon.png"},
    {"favicon_ico", "/favicon.ico"},
    {"vazirmatn_woff2", "/vazirmatn.woff2"},
};

std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) {
  return velto::asset_lookup(velto::embedded_asset_table(), path);
}

void serve(benchmark::State& state, std::string path) {
  const fw::asset_lookup_fn fn = lookup;
  for (auto _ : state) {
    auto served = fw::serve_asset(fn, path);
    // An answer under another path would put a different asset's decode time under this name, so
    // it ends the case with an error.
    if (!served || served->path != path) {
      state.SkipWithError("asset not served from its own path");
      break;
    }
    benchmark::DoNotOptimize(served->bytes.data());
  }
}

void copy(benchmark::State& state, std::string path) {
  // Decoding happens once, before the timed loop, so only the memcpy is measured. A path that
  // isn't found gives an empty source, and the extra byte keeps the destination's buffer allocated
  // even then.
  const std::vector<std::uint8_t> src = lookup(path).value_or(std::vector<std::uint8_t>{});
  std::vector<std::uint8_t> dst(src.size() + 1);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the written bytes count as observed; otherwise the compiler could drop the repeated
    // identical copies.
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const kind& k : kinds) {
    benchmark::RegisterBenchmark(("serve_" + k.name).c_str(), serve, k.path)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("memcpy_" + k.name).c_str(), copy, k.path)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velto::bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const kind& k : kinds) {
    double serve_s = reporter.seconds("serve_" + k.name), copy_s = reporter.seconds("memcpy_" + k.name);
    // A negative time is taken as no result; without a serve time the memcpy figure is skipped
    // too.
    if (serve_s < 0) continue;
    fmt::print("FIGURE serve_{} {:.3f} us\n", k.name, serve_s * 1e6);
    if (copy_s < 0) continue;
    fmt::print("FIGURE memcpy_{} {:.4f} us\n", k.name, copy_s * 1e6);
    // Serving in 50 us against a copy in 0.5 us prints 100.0; a zero copy time has no ratio.
    if (copy_s > 0) fmt::print("RATIO serve_vs_memcpy_{} {:.1f}\n", k.name, serve_s / copy_s);
  }
}
