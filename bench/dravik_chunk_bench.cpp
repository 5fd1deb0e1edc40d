// One store chunk as the page sends it (2 MiB of bytes, 2,796,204 base64 characters): our decoder
// against a memcpy of the same text in the same run, then the whole trip of such a chunk from the
// main page through the real channel into the download file.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/recording_reporter.hpp"
#include "src/dravik/base64.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

// Base64 writes 4 characters for each 3 bytes and pads the last group: 2,097,152 bytes make
// 699,051 groups, hence the 2,796,204 characters that main checks for.
constexpr std::size_t chunk_bytes = 2 * 1024 * 1024;

std::string chunk_text() {
  std::string bytes(chunk_bytes, '\0');
  // The fixed seed gives the same bytes in each run, so the figures of two runs compare the same
  // input.
  std::mt19937 random(7);
  for (char& b : bytes) b = static_cast<char>(random());
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

const std::string& text() {
  // Built on the first call and kept. The size check in main makes that call before a benchmark
  // starts, so the encoding never falls inside a timed loop.
  static const std::string t = chunk_text();
  return t;
}

void decode(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = velto::dravik::decode_base64_chunk(text());
    // The result dies at the end of each iteration, so releasing it is part of the measured time.
    benchmark::DoNotOptimize(bytes);
  }
}

void copy(benchmark::State& state) {
  // Allocated and filled once, outside the loop, so the loop times the copy alone.
  std::string target(text().size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), text().data(), text().size());
    benchmark::DoNotOptimize(target.data());
    // Makes the compiler treat the written memory as observed; without it the repeated identical
    // copies could be dropped.
    benchmark::ClobberMemory();
  }
}

// Encoded in the page as the store bridge does, then timed from the call to its answer.
constexpr const char* round_trip_js = R"(
    const bytes = new Uint8Array(2 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + 7) & 255;
    let binary = '';
    for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    const data = btoa(binary);
    const invoke = window.__VL_SHELL__.invoke;
    const spent = [];
    for (let round = 0; round < 12; round++) {
      await invoke('velto_dravik_begin', { filename: 'bench.AppImage', total: null });
      const t0 = performance.now();
      const received = await invoke('velto_dravik_chunk', { data });
      spent.push(performance.now() - t0);
      if (received !== bytes.length) throw new Error('received ' + received);
      await invoke('velto_dravik_cancel', {});  // each begin makes a file of its own
    }
    spent.sort((a, b) => a - b);
    return spent[spent.length >> 1];)";

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (text().size() != 2796204) {
    fmt::print(stderr, "dravik_chunk_bench: the chunk is {} characters\n", text().size());
    return 1;
  }
  velto::bench::recording_reporter reporter;
  benchmark::RegisterBenchmark("base64_chunk_decode", decode)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("memcpy_chunk_text", copy)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A benchmark that did not run, for example because a filter on the command line left it out,
  // comes back as -1. Asking for a copy time above zero also protects the division below.
  double decoded = reporter.seconds("base64_chunk_decode"), copied = reporter.seconds("memcpy_chunk_text");
  if (decoded < 0 || copied <= 0) {
    fmt::print(stderr, "dravik_chunk_bench: no decode results\n");
    return 1;
  }
  fmt::print("FIGURE base64_chunk_decode {:.0f} us\n", decoded * 1e6);
  fmt::print("RATIO base64_chunk_decode_vs_memcpy {:.1f}\n", decoded / copied);

  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/velto-dravik-bench.XXXXXX";
  const std::string tmp = mkdtemp(pattern);
  // Set before the shell starts in this process, so that a lookup of TMPDIR during the run finds
  // the private folder.
  setenv("TMPDIR", tmp.c_str(), 1);
  // Stays negative when the page does not load, the script fails or its answer is no number; main
  // then exits with 1.
  double trip_ms = -1;
  int code = velto::test::run_shell_in_process({}, [&](velto::test::shell_driver& shell) {
    if (!shell.wait_loaded("main")) return;
    auto ms = shell.eval("main", round_trip_js);
    // The number is the page's median: of 12 sorted times it returns index 6, the seventh
    // smallest.
    if (ms && ms->is_number())
      trip_ms = ms->get<double>();
    else
      fmt::print(stderr, "dravik_chunk_bench: {}\n", ms ? ms->dump() : ms.error());
  });
  // Comes before the check of the result, so a failed run removes its folder too.
  std::filesystem::remove_all(tmp);
  if (trip_ms < 0) return 1;
  fmt::print("FIGURE dravik_chunk_round_trip_ms {:.1f}\n", trip_ms);
  return code;
}
