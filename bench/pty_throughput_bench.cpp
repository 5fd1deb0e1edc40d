// A terminal session's output rate as the page sees it: 100 MiB of one letter, with no line feed for the
// terminal to widen, counted by the page's "pty-data" listener until the session's "pty-exit". The floor
// is the same output read straight off a pseudo-terminal in this process, in the same run.
#include <fmt/format.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "src/terminal/commands.hpp"
#include "src/terminal/sessions.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;

// Used both for the direct calls in floor_rate and as the dispatch address of the shell, so the
// two measurements present the same panel.
constexpr const char* terminal_panel = "https://a.velto.test/app/terminal?standalone=1&sv=1.0.0.8";
constexpr double mebibytes = 100;
// The doubled backslash reaches tr as \0, which turns the zero bytes into the letter a. The
// closing exit ends the shell, and with it comes the "pty-exit" both measurements wait for.
constexpr const char* produce = "head -c 100M /dev/zero | tr '\\0' a; exit\n";

// The data listener is awaited before the spawn, so early output is counted. The clock starts once
// the session exists, just before the command is written. The length of a JavaScript string equals
// its byte count here because the output is plain ASCII. PRODUCE is a placeholder that main fills
// in.
constexpr const char* measure_js = R"JS(
  const bus = window.__VL_SHELL__.event;
  let bytes = 0, events = 0, started = 0;
  const ended = new Promise((resolve) => {
    bus.listen('pty-exit', () => resolve(performance.now()));
  });
  await bus.listen('pty-data', (e) => { bytes += e.payload.data.length; events++; });
  const { id } = await window.__VL_SHELL__.invoke('pty_spawn', { shell: '/bin/sh' });
  started = performance.now();
  await window.__VL_SHELL__.invoke('pty_write', { id, data: PRODUCE });
  const finished = await ended;
  await window.__VL_SHELL__.invoke('pty_kill', { id });
  return { bytes, events, ms: finished - started };
)JS";

// MB/s of the same output taken off the pseudo-terminal by the reader alone, counting bytes.
double floor_rate() {
  velto::terminal::terminal_sessions sessions;
  // Atomic because the callback updates both values while this thread polls for the end.
  std::atomic<std::size_t> bytes = 0;
  std::atomic<bool> ended = false;
  // Started before the spawn, so this time includes starting the shell, which the page's own time
  // leaves out.
  const auto started = std::chrono::steady_clock::now();
  auto spawned = velto::terminal::pty_spawn(terminal_panel,
                                            [&](std::string event, json payload) {
                                              // Each other event is taken to carry a "data"
                                              // string; it is measured by reference, without
                                              // copying the text.
                                              if (event == "pty-exit")
                                                ended = true;
                                              else
                                                bytes += payload["data"].get_ref<const std::string&>().size();
                                              return true;
                                            },
                                            sessions, "/bin/sh", {}, {}, {});
  // A negative rate makes main leave out the RATIO line; the FIGURE line does not depend on it.
  if (!spawned) return -1;
  const std::uint32_t id = (*spawned)["id"];
  (void)velto::terminal::pty_write(terminal_panel, sessions, id, produce);
  while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken before the kill, so tearing down the session is not counted.
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  (void)velto::terminal::pty_kill(terminal_panel, sessions, id);
  // 1 << 20 converts bytes to mebibytes: 104,857,600 bytes in 0.5 s give 200.
  return static_cast<double>(bytes) / (1 << 20) / spent.count();
}

}  // namespace

int main() {
  // Runs to its end before the web view starts, so the two measurements do not compete for the
  // processor.
  const double floor = floor_rate();
  velto::test::run_options options;
  options.dispatch_panel_url = terminal_panel;
  options.states = [](fw::state_registry& states) { states.manage(velto::terminal::terminal_sessions{}); };
  json result;
  int code = velto::test::run_shell_in_process(options, [&](velto::test::shell_driver& shell) {
    if (!shell.wait_loaded("main")) return;
    std::string body = measure_js;
    // dump() yields a quoted literal with the line feed and backslash escaped, which the script
    // can take as it is; 7 is the length of the placeholder.
    body.replace(body.find("PRODUCE"), 7, json(produce).dump());
    auto r = shell.eval("main", body);
    if (r)
      result = *r;
    else
      fmt::print(stderr, "pty_throughput_bench: {}\n", r.error());
  });
  // The result is still null if the page did not load or the script failed, and the first test
  // then stops before the fields are read. Fewer than 104,857,600 bytes means output was lost, so
  // no rate is printed. More is accepted, since a prompt or echo may add to the count.
  if (!result.is_object() || !result["ms"].is_number() ||
      result["bytes"].get<double>() < mebibytes * (1 << 20)) {
    fmt::print(stderr, "pty_throughput_bench: no result ({})\n", result.dump());
    return 1;
  }
  const double rate = result["bytes"].get<double>() / (1 << 20) / (result["ms"].get<double>() / 1000);
  fmt::print("pty_throughput_bench: {:.0f} MiB in {:.0f} ms, {} events; the reader alone {:.0f} MB/s\n",
             result["bytes"].get<double>() / (1 << 20), result["ms"].get<double>(), result["events"].dump(),
             floor);
  fmt::print("FIGURE pty_throughput_mb_s {:.1f} MB/s\n", rate);
  if (floor > 0) fmt::print("RATIO pty_throughput_vs_reader_alone {:.2f}\n", rate / floor);
  return code;
}
