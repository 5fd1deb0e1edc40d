#include "src/system_monitor/commands.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/common/environment.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/spawn.hpp"
#include "src/system_monitor/records.hpp"
#include "src/system_monitor/text_reading.hpp"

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

// The reader keeps no overall frequency of its own: the snapshot falls back to the cores' mean.
constexpr std::uint64_t no_overall_mhz = 0;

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
  const std::uint64_t mhz = cpu_mhz(no_overall_mhz, reader.processors());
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

json process_list(proc_reader& reader) {
  reader.refresh_processes();
  const account_map accounts = reader.read_accounts();
  const process_context context{
      .accounts = accounts,
      .processor_count = static_cast<float>(std::max<std::size_t>(1, reader.processors().size())),
      .boot_time = reader.boot_time(),
      .now = static_cast<std::uint64_t>(std::max<time_t>(0, reader.wall_now().tv_sec)),
      .clock_ticks = reader.clock_ticks(),
      .page_size = reader.page_size(),
  };
  json list = json::array();
  list.get_ptr<json::array_t*>()->reserve(reader.processes().size());
  for (const auto& [pid, entry] : reader.processes()) list.push_back(process_json(entry, context));
  const pid_t self = reader.calls().getpid();
  return {{"processes", std::move(list)}, {"self", static_cast<std::uint64_t>(self)}};
}

// The requested pid first, then breadth-first its descendants in the order the table gives them,
// never this shell: so nothing below it is reached either.
std::vector<pid_t> kill_targets(const proc_reader& reader, pid_t requested, bool tree, pid_t self) {
  std::vector<pid_t> targets{requested};
  if (!tree) return targets;
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  for (const auto& [pid, entry] : reader.processes())
    if (entry.ppid) children[*entry.ppid].push_back(pid);
  std::unordered_set<pid_t> listed{requested};
  for (std::size_t at = 0; at < targets.size(); ++at) {
    auto found = children.find(targets[at]);
    if (found == children.end()) continue;
    for (pid_t child : found->second)
      if (child != self && listed.insert(child).second) targets.push_back(child);
  }
  return targets;
}

// Signals the process only while it is the one the table lists: the start time is read again after a
// pidfd pins the process, and the signal goes through that pidfd.
bool signal_listed(proc_reader& reader, pid_t pid, std::uint64_t start_ticks, int signal) {
  const auto& calls = reader.calls();
  const int pidfd = calls.pidfd_open(pid);
  if (pidfd < 0 && errno != ENOSYS) return false;  // gone
  const unique_fd owned(pidfd);
  if (reader.read_start_ticks(pid) != start_ticks) return false;
  return pidfd >= 0 ? calls.pidfd_send_signal(pidfd, signal) == 0 : calls.kill(pid, signal) == 0;
}

fw::reply end_processes(proc_reader& reader, std::uint32_t requested, bool tree) {
  // What the page was shown: a pid whose process has changed since then is not the one it meant.
  std::unordered_map<pid_t, std::uint64_t> listed;
  for (const auto& [pid, entry] : reader.processes()) listed.emplace(pid, entry.start_ticks);
  reader.refresh_processes();
  const auto& table = reader.processes();
  const pid_t self = reader.calls().getpid();
  // Pids are signed inside: one beyond pid_t's range would name a process group, or every process.
  if (requested > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
    return json{{"asked", 1}, {"ended", 0}};
  const pid_t pid = static_cast<pid_t>(requested);
  auto own = table.find(self);
  if (pid == self || pid < 5 || (own != table.end() && own->second.ppid && pid == *own->second.ppid))
    return std::unexpected(std::string(cannot_end));
  const std::vector<pid_t> targets = kill_targets(reader, pid, tree, self);
  std::uint64_t ended = 0;
  // From the deepest found back to the requested pid, which goes last.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    auto entry = table.find(*it);
    if (entry == table.end()) continue;
    const std::uint64_t start = entry->second.start_ticks;
    if (auto seen = listed.find(*it); seen != listed.end() && seen->second != start) continue;
    if (signal_listed(reader, *it, start, SIGTERM) || signal_listed(reader, *it, start, SIGKILL)) ++ended;
  }
  return json{{"asked", targets.size()}, {"ended", ended}};
}

std::string nice_value(std::string_view level) {
  if (level == "high") return "-10";
  if (level == "above") return "-5";
  if (level == "below") return "5";
  if (level == "low" || level == "efficiency") return "15";
  return "0";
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

fw::reply sysmon_processes(std::string_view panel_url, monitor_state& state) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  auto taken = state.record.with_lock([](monitor_record& m) { return process_list(m.system); });
  if (!taken) return std::unexpected(std::string(busy));
  return std::move(*taken);
}

fw::reply sysmon_kill(std::string_view panel_url, monitor_state& state, std::uint32_t pid, bool tree) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  auto taken = state.record.with_lock([&](monitor_record& m) { return end_processes(m.system, pid, tree); });
  if (!taken) return std::unexpected(std::string(busy));
  return std::move(*taken);
}

fw::reply sysmon_priority(std::string_view panel_url, std::uint32_t pid, std::string_view level) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  if (pid < 5 || pid == static_cast<std::uint32_t>(getpid()))
    return std::unexpected(std::string(not_allowed));
  auto status =
      run_and_wait({"renice", "-n", nice_value(level), "-p", std::to_string(pid)}, child_streams::inherit);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return std::unexpected(std::string(more_rights_needed));
  return nullptr;
}

fw::reply sysmon_run(std::string_view panel_url, std::string_view cmd) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  const std::string_view line = trim_unicode_space(cmd);
  if (line.empty()) return std::unexpected(std::string(empty_command));
  auto child = spawn_program({"setsid", "sh", "-c", std::string(line)}, child_streams::null_device);
  if (!child) return std::unexpected(child.error());
  reap_later(*child);
  return nullptr;
}

fw::reply sysmon_gpus(std::string_view panel_url, monitor_state& state, gpu_sampler& sampler) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  (void)state.record.with_lock([](monitor_record&) {});
  return sampler.current();
}

fw::reply sysmon_services(std::string_view panel_url) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  const std::string listing = run_capture(
      "systemctl", {"list-units", "--type=service", "--all", "--no-legend", "--plain", "--no-pager"});
  return json{{"services", json_list(parse_services(listing), service_json)}};
}

fw::reply sysmon_startup(std::string_view panel_url) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  const auto entries = read_startup_entries(text_variable("HOME").value_or(""), "/");
  return json{{"startup", json_list(entries, startup_entry_json)}};
}

fw::reply sysmon_app_windows(std::string_view panel_url) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  return json{{"pids", parse_window_pids(run_capture("wmctrl", {"-lp"}))}};
}

}  // namespace velto::system_monitor
