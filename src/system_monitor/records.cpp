#include "src/system_monitor/records.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "src/common/lossy_utf8.hpp"

namespace velto::system_monitor {

nlohmann::json real_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

std::uint64_t cpu_mhz(std::uint64_t overall, const std::vector<processor>& cores) {
  if (overall != 0) return overall;
  if (cores.empty()) return 0;
  unsigned __int128 sum = 0;  // no overflow, however many cores
  for (const processor& p : cores) sum += p.mhz;
  return static_cast<std::uint64_t>(sum / cores.size());
}

std::uint64_t rate_per_s(std::uint64_t bytes, double interval_s) {
  const double rate = static_cast<double>(bytes) / interval_s;
  if (std::isnan(rate) || rate <= 0) return 0;
  // 2^64 exactly: anything at or above it does not fit.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

double interval_seconds(const timespec& before, const timespec& now) {
  const double elapsed = static_cast<double>(now.tv_sec - before.tv_sec) +
                         static_cast<double>(now.tv_nsec - before.tv_nsec) / 1e9;
  return elapsed >= 0.001 ? elapsed : 0.001;  // also catches NaN
}

bool is_virtual(std::string_view name, bool has_device_link) {
  if (has_device_link) return false;
  for (std::string_view real : {"wg", "tun", "ppp", "wwan"})
    if (name.starts_with(real)) return false;
  return true;
}

std::string disk_kind_text(disk_kind kind, int number) {
  switch (kind) {
    case disk_kind::hdd:
      return "HDD";
    case disk_kind::ssd:
      return "SSD";
    case disk_kind::unknown:
      break;
  }
  return fmt::format("Unknown({})", number);
}

nlohmann::json disk_json(const disk& d) {
  return {{"name", lossy_utf8(d.device)},
          {"mount", lossy_utf8(d.mount)},
          {"fs", lossy_utf8(d.fs)},
          {"kind", disk_kind_text(d.kind, d.kind_number)},
          {"total", d.total},
          {"free", d.available},
          {"removable", d.removable}};
}

nlohmann::json network_json(const interface_counters& entry, bool is_virtual, double interval_s) {
  return {{"virtual", is_virtual},
          {"name", lossy_utf8(entry.name)},
          {"rx_per_s", rate_per_s(entry.rx_bytes.delta(), interval_s)},
          {"tx_per_s", rate_per_s(entry.tx_bytes.delta(), interval_s)},
          {"rx_total", entry.rx_bytes.latest},
          {"tx_total", entry.tx_bytes.latest}};
}

nlohmann::json sensor_json(const sensor& s) {
  auto widened = [](const std::optional<float>& v) {
    return v ? real_or_null(static_cast<double>(*v)) : nlohmann::json(nullptr);
  };
  return {{"label", lossy_utf8(s.label)}, {"c", widened(s.celsius)}, {"critical", widened(s.critical)}};
}

}  // namespace velto::system_monitor
