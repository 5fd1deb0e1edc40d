#include "src/system_monitor/gpus.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "src/common/lossy_utf8.hpp"
#include "src/common/spawn.hpp"
#include "src/system_monitor/commands.hpp"
#include "src/system_monitor/records.hpp"
#include "src/system_monitor/services.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

using nlohmann::json;

constexpr double mebibyte = 1048576;

std::vector<std::string_view> split_at_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(trim_unicode_space(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

json field_or_zero(const std::vector<std::string_view>& fields, std::size_t index) {
  return real_or_null(index < fields.size() ? parse_number(fields[index]).value_or(0) : 0);
}

json nvidia_card(const std::vector<std::string_view>& f) {
  const json util = field_or_zero(f, 2);
  const auto temp = parse_number(f[5]);
  return json{
      {"id", "nv" + std::string(f[0])},
      {"vendor", "nvidia"},
      {"name", std::string(f[1])},
      {"util", util},
      {"engines", {{"3D", util}, {"VideoEncode", field_or_zero(f, 8)}, {"VideoDecode", field_or_zero(f, 9)}}},
      {"ded_used", real_or_null(parse_number(f[3]).value_or(0) * mebibyte)},
      {"ded_total", real_or_null(parse_number(f[4]).value_or(0) * mebibyte)},
      {"temp", temp ? real_or_null(*temp) : json(nullptr)},
      {"driver", std::string(f[6])},
      {"location", std::string(f[7])}};
}

json nvidia_cards(const std::string& program) {
  return parse_nvidia_cards(run_capture(
      program,
      {"--query-gpu=index,name,utilization.gpu,memory.used,memory.total,temperature.gpu,driver_version,"
       "pci.bus_id,utilization.encoder,utilization.decoder",
       "--format=csv,noheader,nounits"}));
}

json nvidia_processes(const std::string& program) {
  return parse_nvidia_processes(run_capture(program, {"pmon", "-c", "1", "-s", "u"}));
}

}  // namespace

json parse_nvidia_cards(std::string_view listing) {
  json cards = json::array();
  for_each_line(listing, [&](std::string_view line) {
    const std::vector<std::string_view> fields = split_at_commas(line);
    if (fields.size() >= 8) cards.push_back(nvidia_card(fields));
  });
  return cards;
}

// The largest streaming-multiprocessor share seen per pid, across all cards.
json parse_nvidia_processes(std::string_view listing) {
  std::map<std::string, double> largest;
  for_each_line(listing, [&](std::string_view line) {
    if (line.starts_with('#')) return;
    const std::vector<std::string_view> w = unicode_words(line);
    if (w.size() < 4) return;
    const auto pid = parse_u32(w[1]);
    const auto share = parse_number(w[3]);  // "-" for an idle process
    if (!pid || !share) return;
    double& kept = largest[std::to_string(*pid)];  // 0 when new
    kept = std::max(kept, *share);
  });
  json procs = json::object();
  for (const auto& [pid, share] : largest) procs[pid] = real_or_null(share);
  return procs;
}

namespace {

std::optional<std::string> read_text(const std::string& path) {
  const unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  std::vector<char> buffer(4096);
  const auto used = read_to_end(file.get(), buffer);
  if (!used) return std::nullopt;
  return std::string(buffer.data(), *used);
}

json number_file(const std::string& path) {
  const auto text = read_text(path);
  const auto value = text ? parse_number(lossy_utf8(*text)) : std::nullopt;
  return value ? real_or_null(*value) : json(nullptr);
}

std::optional<std::string> first_entry(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return std::nullopt;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return std::string(name);
  }
  return std::nullopt;
}

json card_temperature(const std::string& device) {
  const auto sensor = first_entry(device + "/hwmon");
  if (!sensor) return nullptr;
  const auto text = read_text(device + "/hwmon/" + *sensor + "/temp1_input");
  const auto millidegrees = text ? parse_number(lossy_utf8(*text)) : std::nullopt;
  return millidegrees ? real_or_null(*millidegrees / 1000) : json(nullptr);
}

json link_name(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  if (n < 0) return nullptr;
  const std::string_view path(target, static_cast<std::size_t>(n));
  return lossy_utf8(path.substr(path.rfind('/') + 1));  // npos + 1 is 0: the whole text
}

std::string_view card_name(std::string_view vendor) {
  if (vendor == "0x1002") return "AMD Radeon";
  if (vendor == "0x8086") return "Intel Graphics";
  return "GPU";
}

// AMD, Intel and other cards; NVIDIA cards come from nvidia-smi only, even when it gave nothing.
void add_drm_cards(const std::string& root, json& cards) {
  const std::string drm = (root == "/" ? std::string() : root) + "/sys/class/drm";
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(drm.c_str()), closedir);
  if (!listing) return;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = lossy_utf8(entry->d_name);
    // card0-HDMI-A-1 and the like are connectors; renderD128 is a render node of a card listed anyway.
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    const std::string device = drm + "/" + entry->d_name + "/device";
    const auto vendor_text = read_text(device + "/vendor");
    const std::string vendor(trim_unicode_space(vendor_text ? lossy_utf8(*vendor_text) : std::string()));
    if (vendor == "0x10de") continue;
    const json busy = number_file(device + "/gpu_busy_percent");
    cards.push_back(json{{"id", name},
                         {"vendor", vendor},
                         {"name", card_name(vendor)},
                         {"util", busy},
                         {"engines", {{"3D", busy}}},
                         {"ded_used", number_file(device + "/mem_info_vram_used")},
                         {"ded_total", number_file(device + "/mem_info_vram_total")},
                         {"temp", card_temperature(device)},
                         {"location", link_name(device)}});
  }
}

std::uint64_t epoch_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count()));
}

json initial_value() {
  return json{{"gpus", json::array()}, {"procs", json::object()}};
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  text = trim_unicode_space(text);
  // from_chars takes no "+" sign, which a decimal number may carry.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

json collect_gpus(const gpu_probe& probe) {
  json cards = nvidia_cards(probe.nvidia_smi);
  json procs = cards.empty() ? json::object() : nvidia_processes(probe.nvidia_smi);
  add_drm_cards(probe.root, cards);
  return json{{"gpus", std::move(cards)}, {"procs", std::move(procs)}, {"t", epoch_seconds()}};
}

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
    json sample = collect_gpus(probe_);  // no lock held: a probe may take seconds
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

fw::reply sysmon_gpus(std::string_view panel_url, monitor_state& state, gpu_sampler& sampler) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  (void)state.record.with_lock([](monitor_record&) {});
  return sampler.current();
}

}  // namespace velto::system_monitor
