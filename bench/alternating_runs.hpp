// Timing two ways of doing one job against each other: each run of one alternates with a run of the
// other, after one warm-up of each, and the medians are compared.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace velto::bench {

// The median seconds of `ours` and of `floor` over `runs` alternating runs each; `between`, when
// given, runs untimed after every run (to remove what a run made).
inline std::pair<double, double> alternating_medians(const std::function<void()>& ours,
                                                     const std::function<void()>& floor,
                                                     const std::function<void()>& between = {},
                                                     int runs = 5) {
  auto timed = [&](const std::function<void()>& job) {
    const auto start = std::chrono::steady_clock::now();
    job();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (between) between();
    return seconds;
  };
  timed(ours);
  timed(floor);
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(timed(ours));
    b.push_back(timed(floor));
  }
  auto median = [](std::vector<double>& v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
  };
  return {median(a), median(b)};
}

}  // namespace velto::bench
