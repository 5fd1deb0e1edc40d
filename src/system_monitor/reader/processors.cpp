// proc_reader's processor figures: usage, frequency and brand per processor, the core count, the boot
// time and the load averages.
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

// "key<tabs>: value" of /proc/cpuinfo.
std::pair<std::string_view, std::string_view> cpuinfo_entry(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {trim_space(line), {}};
  return {trim_space(line.substr(0, colon)), trim_space(line.substr(colon + 1))};
}

}  // namespace

// Brands and the physical core count do not change while we run: read once, since /proc/cpuinfo is
// costly on machines with many processors.
void proc_reader::read_static_processor_facts() {
  auto text = read_file(proc_fd_.get(), "cpuinfo");
  if (!text) return;
  std::set<std::pair<std::string, std::string>> cores;
  int id = -1;
  std::string physical, core;
  auto end_block = [&] {
    if (!physical.empty() || !core.empty()) cores.emplace(physical, core);
    physical.clear();
    core.clear();
  };
  for (std::string_view rest = *text; !rest.empty();) {
    auto [key, value] = cpuinfo_entry(next_line(rest));
    if (key == "processor") {
      end_block();
      id = number<int>(value).value_or(-1);
    } else if (key == "model name" && id >= 0) {
      brands_[id] = std::string(value);
    } else if (key == "physical id") {
      physical = value;
    } else if (key == "core id") {
      core = value;
    }
  }
  end_block();
  if (!cores.empty()) physical_cores_ = cores.size();
}

void proc_reader::refresh_processors() {
  auto text = read_file(proc_fd_.get(), "stat");
  std::vector<processor> fresh;
  fresh.reserve(processors_.size());
  auto usage_since = [](std::uint64_t busy, std::uint64_t total, std::uint64_t old_busy,
                        std::uint64_t old_total) {
    std::uint64_t d_total = total > old_total ? total - old_total : 0;
    std::uint64_t d_busy = busy > old_busy ? busy - old_busy : 0;
    if (d_total == 0) return 0.0f;
    return std::min(100.0f, 100.0f * static_cast<float>(d_busy) / static_cast<float>(d_total));
  };
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    std::string_view key = next_field(line);
    if (key == "btime") {
      boot_time_ = u64_field(line);
      continue;
    }
    if (!key.starts_with("cpu")) continue;
    // user nice system idle iowait irq softirq steal; guest time is already inside user and nice.
    std::uint64_t t[8];
    for (std::uint64_t& v : t) v = u64_field(line);
    std::uint64_t idle = t[3] + t[4];
    std::uint64_t busy = t[0] + t[1] + t[2] + t[5] + t[6] + t[7];
    std::uint64_t total = busy + idle;
    if (key == "cpu") {
      overall_usage_ = usage_since(busy, total, overall_busy_, overall_total_);
      overall_busy_ = busy;
      overall_total_ = total;
      continue;
    }
    auto id = number<int>(key.substr(3));
    if (!id) continue;
    processor p;
    p.id = *id;
    std::size_t i = fresh.size();
    const processor* old = i < processors_.size() && processors_[i].id == p.id ? &processors_[i] : nullptr;
    if (old == nullptr) {
      auto found = std::find_if(processors_.begin(), processors_.end(),
                                [&](const processor& q) { return q.id == p.id; });
      if (found != processors_.end()) old = &*found;
    }
    p.usage =
        old != nullptr ? usage_since(busy, total, old->busy, old->total) : usage_since(busy, total, 0, 0);
    p.mhz = old != nullptr ? old->mhz : 0;
    p.busy = busy;
    p.total = total;
    if (auto brand = brands_.find(p.id); brand != brands_.end()) p.brand = brand->second;
    fresh.push_back(std::move(p));
  }
  processors_ = std::move(fresh);
  read_frequencies();
}

void proc_reader::read_frequencies() {
  if (processors_.empty()) return;
  auto cpufreq_path = [](int id) {
    return "sys/devices/system/cpu/cpu" + std::to_string(id) + "/cpufreq/scaling_cur_freq";
  };
  if (!has_cpufreq_)
    has_cpufreq_ = faccessat(root_fd_.get(), cpufreq_path(processors_.front().id).c_str(), R_OK, 0) == 0;
  if (*has_cpufreq_) {
    for (processor& p : processors_) {
      auto khz = read_file(root_fd_.get(), cpufreq_path(p.id).c_str());
      p.mhz = khz ? number<std::uint64_t>(trim_space(*khz)).value_or(0) / 1000 : 0;
    }
    return;
  }
  auto text = read_file(proc_fd_.get(), "cpuinfo");
  if (!text) return;
  int id = -1;
  for (std::string_view rest = *text; !rest.empty();) {
    auto [key, value] = cpuinfo_entry(next_line(rest));
    if (key == "processor") {
      id = number<int>(value).value_or(-1);
    } else if (key == "cpu MHz") {
      const std::uint64_t mhz = whole_part(number<double>(value).value_or(0));
      for (processor& p : processors_)
        if (p.id == id) p.mhz = mhz;
    }
  }
}

// For start times when the processor figures were never refreshed.
void proc_reader::refresh_boot_time() {
  auto text = read_file(proc_fd_.get(), "stat");
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    if (next_field(line) == "btime") boot_time_ = u64_field(line);
  }
}

std::optional<std::array<double, 3>> proc_reader::load_averages() {
  auto text = read_file(proc_fd_.get(), "loadavg");
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  std::array<double, 3> load{};
  for (double& v : load) {
    auto got = number<double>(next_field(rest));
    if (!got) return std::nullopt;
    v = *got;
  }
  return load;
}

}  // namespace velto::system_monitor
