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

std::string_view status_name(char state_letter) {
  switch (state_letter) {
    case 'R':
      return "running";
    case 'S':
    case 'I':  // an idle kernel thread
      return "sleeping";
    case 'T':
      return "stopped";
    case 'Z':
      return "zombie";
    case 'X':
    case 'x':
      return "dead";
    default:
      return "other";
  }
}

namespace {

// The last component of a path; none for "/" and for paths that end in "..".
std::optional<std::string_view> file_name(std::string_view path) {
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.ends_with("/.") || path == ".") {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return name;
}

}  // namespace

std::string display_name(std::string_view comm, const std::optional<std::string>& exe) {
  // The kernel keeps 15 bytes of the name; a name that long may have been cut.
  if (comm.size() >= 15 && exe) {
    if (auto name = file_name(*exe)) {
      std::string shown = lossy_utf8(*name);
      if (std::string_view(shown).starts_with(comm)) return shown;
    }
  }
  return lossy_utf8(comm);
}

nlohmann::json process_json(const process_entry& e, const process_context& context) {
  using nlohmann::json;
  std::size_t length = e.args.size();
  for (const std::string& a : e.args) length += a.size();
  std::string cmd;
  cmd.reserve(length);  // one allocation for the longest member of most records
  for (const std::string& a : e.args) {
    if (&a != &e.args.front()) cmd += ' ';
    cmd += a;
  }
  const std::uint64_t start = context.boot_time + e.start_ticks / context.clock_ticks;
  const double cpu = static_cast<double>(e.cpu_usage / context.processor_count);
  json user = nullptr;
  if (e.uid) {
    if (auto found = context.accounts.find(*e.uid); found != context.accounts.end()) user = found->second;
  }

  // Members inserted in their byte order, each at the end: no search, one node each.
  json record(json::value_t::object);
  json::object_t& o = *record.get_ptr<json::object_t*>();
  auto add = [&](const char* key, json value) { o.emplace_hint(o.end(), key, std::move(value)); };
  add("cmd", is_utf8(cmd) ? json(std::move(cmd)) : json(lossy_utf8(cmd)));
  add("cpu", real_or_null(cpu));
  add("exe", e.exe ? json(lossy_utf8(*e.exe)) : json(nullptr));
  add("mem", e.rss_pages > 0 ? static_cast<std::uint64_t>(e.rss_pages) * context.page_size : 0);
  add("name", display_name(e.comm, e.exe));
  add("pid", static_cast<std::uint64_t>(e.pid));
  add("ppid", e.ppid ? json(static_cast<std::uint64_t>(*e.ppid)) : json(nullptr));
  add("read", e.read_bytes.delta());
  add("run", context.now > start ? context.now - start : 0);
  add("start", start);
  add("status", status_name(e.state));
  add("user", std::move(user));
  add("vmem", e.vsize);
  add("written", e.written_bytes.delta());
  return record;
}

namespace {

nlohmann::json reading(const std::optional<double>& value) {
  return value ? real_or_null(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json gpu_card_json(const gpu_card& card) {
  using nlohmann::json;
  const json util = reading(card.util);
  json engines = {{"3D", util}};
  json out = {{"id", card.id},
              {"vendor", card.vendor},
              {"name", card.name},
              {"util", util},
              {"ded_used", reading(card.ded_used)},
              {"ded_total", reading(card.ded_total)},
              {"temp", reading(card.temp)},
              {"location", card.location ? json(*card.location) : json(nullptr)}};
  if (card.nvidia) {
    engines["VideoEncode"] = real_or_null(card.nvidia->video_encode);
    engines["VideoDecode"] = real_or_null(card.nvidia->video_decode);
    out["driver"] = card.nvidia->driver;
  }
  out["engines"] = std::move(engines);
  return out;
}

nlohmann::json gpu_shares_json(const gpu_shares& shares) {
  nlohmann::json procs = nlohmann::json::object();
  for (const auto& [pid, share] : shares) procs[std::to_string(pid)] = real_or_null(share);
  return procs;
}

nlohmann::json gpu_sample_json(const gpu_sample& sample) {
  return {{"gpus", json_list(sample.cards, gpu_card_json)},
          {"procs", gpu_shares_json(sample.shares)},
          {"t", sample.taken_at}};
}

nlohmann::json service_json(const service_unit& unit) {
  return {{"Name", unit.unit},
          {"StartType", unit.load},
          {"Status", unit.active + "/" + unit.sub},
          {"DisplayName", unit.description}};
}

nlohmann::json startup_entry_json(const startup_entry& entry) {
  using nlohmann::json;
  return {{"Name", lossy_utf8(entry.name)},
          {"Command", entry.command ? json(lossy_utf8(*entry.command)) : json(nullptr)},
          {"Location", lossy_utf8(entry.location)},
          {"Enabled", entry.enabled}};
}

}  // namespace velto::system_monitor
