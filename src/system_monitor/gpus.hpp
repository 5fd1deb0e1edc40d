// The graphics cards and the per-process graphics use. Probing takes long (nvidia-smi runs twice), so a
// thread of our own probes in a loop and keeps the latest sample; the command only copies it.
// sysmon_gpus runs on the main thread; collect_gpus and the sampler's probes on the sampler thread.
#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "framework/state.hpp"
#include "src/system_monitor/state.hpp"

namespace velto::system_monitor {

// Where a probe looks: /sys under `root`, and the NVIDIA tool by name (found through PATH) or path.
struct gpu_probe {
  std::string root = "/";
  std::string nvidia_smi = "nvidia-smi";
};

// One probe: {gpus, procs, t}. Never fails; what cannot be read is left out or null.
nlohmann::json collect_gpus(const gpu_probe& probe);

// The cards of nvidia-smi's CSV query and the per-pid shares of its process monitor.
nlohmann::json parse_nvidia_cards(std::string_view listing);
nlohmann::json parse_nvidia_processes(std::string_view listing);

// The text without surrounding white space as a decimal real; none when it is not one.
std::optional<double> parse_number(std::string_view text);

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

// Waits for the monitor state's lock only to keep step with the other monitor commands; a lock left
// broken is no error here, since the cards do not live in that state.
fw::reply sysmon_gpus(std::string_view panel_url, monitor_state& state, gpu_sampler& sampler);

}  // namespace velto::system_monitor
