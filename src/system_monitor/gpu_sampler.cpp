#include "src/system_monitor/gpu_sampler.hpp"

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "src/system_monitor/records.hpp"

namespace velto::system_monitor {

namespace {

using nlohmann::json;

json initial_value() {
  return json{{"gpus", json::array()}, {"procs", json::object()}};
}

}  // namespace

gpu_sampler::gpu_sampler(gpu_probe probe, std::chrono::milliseconds interval)
    : probe_(std::move(probe)), interval_(interval) {}

json gpu_sampler::current() {
  std::call_once(created_, [this] {
    // The value is in place before the thread runs, so its first sample is never dropped.
    (void)cache_.with_lock([](json& value) { value = initial_value(); });
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error& e) {
      // The page then keeps seeing no cards; nothing else depends on the sampler.
      std::fprintf(stderr, "graphics-card sampler not started: %s\n", e.what());
    }
  });
  auto copy = cache_.with_lock([](const json& value) { return value; });
  if (!copy) return json{{"gpus", json::array()}};
  return std::move(*copy);
}

void gpu_sampler::run() {
  for (;;) {
    json sample = gpu_sample_json(collect_gpus(probe_));  // no lock held: a probe may take seconds
    // A broken lock keeps the old value; the sample is dropped.
    (void)cache_.with_lock([&](json& value) { value = std::move(sample); });
    std::this_thread::sleep_for(interval_);
  }
}

gpu_sampler& process_gpu_sampler() {
  // Never destroyed: the detached sampler thread uses it until the process ends.
  static gpu_sampler* const sampler = new gpu_sampler();
  return *sampler;
}

}  // namespace velto::system_monitor
