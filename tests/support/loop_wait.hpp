// Waits for a condition while turning the default main loop, which reaps the children nobody waits for.
// Named apart from the web-view harness's eventually, which turns no loop of its own.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace velto::test {

inline bool eventually_reaping(const std::function<bool()>& done,
                               std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(2000);
  }
  return done();
}

}  // namespace velto::test
