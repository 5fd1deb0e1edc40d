// The graphics cards' latest sample. Probing takes long (nvidia-smi runs twice), so a thread of our own
// probes in a loop and keeps the latest sample as its reply value; sysmon_gpus only copies it.
// current() may be called on any thread; the probes run on the sampler thread.
#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "framework/state.hpp"
#include "src/system_monitor/gpu_reader.hpp"

namespace velto::system_monitor {

// The cache and its sampler. The cache comes into being with the first current(), which starts the
// sampler thread; both happen once however many threads call at the same moment. A sampler must never
// be destroyed: its thread runs for the life of the process.
class gpu_sampler {
 public:
  explicit gpu_sampler(gpu_probe probe = {},
                       std::chrono::milliseconds interval = std::chrono::milliseconds(2500));
  gpu_sampler(const gpu_sampler&) = delete;
  gpu_sampler& operator=(const gpu_sampler&) = delete;

  // A copy of the latest sample, or of the initial {gpus: [], procs: {}} before the first one.
  nlohmann::json current();

 private:
  void run();

  const gpu_probe probe_;
  const std::chrono::milliseconds interval_;
  std::once_flag created_;
  fw::guarded<nlohmann::json> cache_;
};

// The process-wide sampler with the shipped probe and interval.
gpu_sampler& process_gpu_sampler();

}  // namespace velto::system_monitor
