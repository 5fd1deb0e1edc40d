// Console output as usual, plus each benchmark's time per iteration kept for the FIGURE and RATIO lines.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velto::bench {

class recording_reporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the results are read back by scripts.
  recording_reporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      seconds_[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }

  // The time of the first benchmark whose full name (with its "/..." suffixes) begins with `name`,
  // in seconds; nothing (negative) when it did not run.
  double seconds(std::string_view name) const {
    auto it = seconds_.lower_bound(std::string(name));
    return it != seconds_.end() && it->first.starts_with(name) ? it->second : -1;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace velto::bench
