#include "src/system_monitor/commands.hpp"

#include <utility>

#include "src/common/lossy_utf8.hpp"
#include "src/system_monitor/records.hpp"

namespace velto::system_monitor {

namespace {

using nlohmann::json;

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(lossy_utf8(*text)) : json(nullptr);
}

// For the host name and architecture a replacement character would name a machine that is not there.
json utf8_or_null(const std::optional<std::string>& text) {
  return text && is_utf8(*text) ? json(*text) : json(nullptr);
}

std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;  // the figures are not read atomically
}

json snapshot(monitor_record& m) {
  proc_reader& reader = m.system;
  reader.refresh_processors();
  reader.refresh_memory();

  const timespec now = reader.monotonic_now();
  const double interval = interval_seconds(m.last_sample_at, now);
  m.last_sample_at = now;
  // After the interval is taken, so the counters' previous values are those of the previous snapshot.
  reader.refresh_interfaces(m.networks);
  reader.refresh_available(m.disks);

  json cores = json::array();
  for (const processor& p : reader.processors())
    cores.push_back(json{{"usage", real_or_null(static_cast<double>(p.usage))}, {"mhz", p.mhz}});
  const std::uint64_t mhz = cpu_mhz(reader.overall_mhz(), reader.processors());
  json disks = json::array();
  for (const disk& d : m.disks) disks.push_back(disk_json(d));
  json networks = json::array();
  for (const interface_counters& entry : m.networks)
    networks.push_back(
        network_json(entry, is_virtual(entry.name, reader.has_device_link(entry.name)), interval));
  json temps = json::array();
  for (const sensor& s : reader.read_sensors()) temps.push_back(sensor_json(s));
  json load = json::array();
  for (double v : reader.load_averages().value_or(std::array<double, 3>{})) load.push_back(real_or_null(v));

  const auto& processors = reader.processors();
  json cpu = {{"usage", real_or_null(static_cast<double>(reader.overall_usage()))},
              {"brand", processors.empty() ? std::string() : lossy_utf8(processors.front().brand)},
              {"mhz", mhz},
              {"cores", std::move(cores)},
              {"physical", reader.physical_cores() ? json(*reader.physical_cores()) : json(nullptr)},
              {"logical", processors.size()}};
  const memory_figures& mem = reader.memory();
  json memory = {{"total", mem.total},
                 {"available", mem.available},
                 {"used", minus_or_zero(mem.total, mem.available)},
                 {"swap_total", mem.swap_total},
                 {"swap_used", minus_or_zero(mem.swap_total, mem.swap_free)}};

  const os_release release = reader.release();
  json os = {{"name", text_or_null(release.name)},
             {"version", text_or_null(release.version)},
             {"long", lossy_utf8("Linux " + release.version.value_or("") + " " + release.name.value_or(""))},
             {"kernel", text_or_null(reader.kernel_release())},
             {"host", utf8_or_null(reader.host_name())},
             {"arch", utf8_or_null(reader.machine())},
             {"uptime", reader.uptime()},
             {"boot", reader.boot_time()}};

  // Counted as the process list last left the table: the snapshot does not scan processes.
  const std::uint64_t processes = reader.processes().size();
  return {{"cpu", std::move(cpu)},     {"memory", std::move(memory)},
          {"disks", std::move(disks)}, {"networks", std::move(networks)},
          {"temps", std::move(temps)}, {"load", std::move(load)},
          {"os", std::move(os)},       {"processes", processes}};
}

}  // namespace

std::expected<void, std::string> require_system_monitor_app(std::string_view panel_url) {
  if (panel_url.find("app/system-monitor") != std::string_view::npos) return {};
  return std::unexpected(std::string(refusal));
}

fw::reply sysmon_snapshot(std::string_view panel_url, monitor_state& state) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  auto taken = state.record.with_lock([](monitor_record& m) { return snapshot(m); });
  if (!taken) return std::unexpected(std::string(busy));
  return std::move(*taken);
}

}  // namespace velto::system_monitor
