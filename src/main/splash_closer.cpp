#include "src/main/splash_closer.hpp"

#include <cstdio>
#include <thread>

namespace velto {

void splash_closer(fw::app_handle app, const std::atomic<bool>& ready, splash_timing timing) {
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(timing.first_look);
  while (!ready.load() && std::chrono::steady_clock::now() - start < timing.limit) {
    std::this_thread::sleep_for(timing.step);
  }
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Read again: a ready report that came after the last look still counts.
  const char* reason = ready.load() ? "page ready" : "timeout";
  std::fprintf(stderr, "splash: closed after %lld ms (%s)\n", static_cast<long long>(elapsed.count()),
               reason);
  std::fflush(stderr);
  using k = fw::window_request::kind;
  (void)app.request_window("main", {k::show});
  (void)app.request_window("main", {k::focus});
  if (app.has_window("splash")) (void)app.request_window("splash", {k::close});
}

}  // namespace velto
