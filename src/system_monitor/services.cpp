#include "src/system_monitor/services.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <unordered_set>

#include "src/common/environment.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/spawn.hpp"
#include "src/system_monitor/commands.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

using nlohmann::json;

constexpr std::string_view system_autostart = "/etc/xdg/autostart";

std::string joined(const std::vector<std::string_view>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// Entries are a few hundred bytes; a larger file is read only this far, on the main thread.
constexpr std::size_t entry_read_limit = 64 * 1024;

// The file (its first entry_read_limit bytes) when it is a regular file of UTF-8 text, else "".
// Opened without blocking, so a FIFO or a device under a .desktop name cannot hold the main thread,
// and without following a link, which could lead anywhere; only regular files are read.
std::string read_entry_file(int dir, const char* name) {
  const unique_fd file(openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  const int fd = file.get();
  if (fd < 0) return {};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::vector<char> buffer(16384);
  const auto used = read_to_end(fd, buffer, entry_read_limit);
  if (!used) return {};
  std::string text(buffer.data(), *used);
  return is_utf8(text) ? text : std::string();
}

void add_entries(const std::string& opened_as, std::string_view location, json& out) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(opened_as.c_str()), closedir);
  if (!listing) return;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != "desktop") continue;
    const std::string text = read_entry_file(dirfd(listing.get()), entry->d_name);
    const auto title = desktop_entry_value(text, "Name");
    const auto exec = desktop_entry_value(text, "Exec");
    const auto hidden = desktop_entry_value(text, "Hidden");
    out.push_back(json{{"Name", title ? std::string(*title) : lossy_utf8(name.substr(0, dot))},
                       {"Command", exec ? json(std::string(*exec)) : json(nullptr)},
                       {"Location", std::string(location)},
                       {"Enabled", !(hidden && *hidden == "true")}});
  }
}

}  // namespace

json parse_services(std::string_view listing) {
  json services = json::array();
  for_each_line(listing, [&](std::string_view line) {
    const std::vector<std::string_view> w = unicode_words(line);
    if (w.size() < 4) return;
    services.push_back(json{{"Name", std::string(w[0])},
                            {"StartType", std::string(w[1])},
                            {"Status", std::string(w[2]) + "/" + std::string(w[3])},
                            {"DisplayName", joined(w, 4)}});
  });
  return services;
}

json parse_window_pids(std::string_view listing) {
  json pids = json::array();
  std::unordered_set<std::uint32_t> seen;
  for_each_line(listing, [&](std::string_view line) {
    const std::vector<std::string_view> w = unicode_words(line);
    if (w.size() < 3) return;
    const auto pid = parse_u32(w[2]);
    // 0: the window names no process.
    if (pid && *pid != 0 && seen.insert(*pid).second) pids.push_back(*pid);
  });
  return pids;
}

std::optional<std::string_view> desktop_entry_value(std::string_view text, std::string_view key) {
  std::optional<std::string_view> found;
  for_each_line(text, [&](std::string_view line) {
    if (!found && line.starts_with(key) && line.substr(key.size()).starts_with('='))
      found = line.substr(key.size() + 1);
  });
  return found;
}

json read_startup_entries(std::string_view home, const std::string& root) {
  json entries = json::array();
  const std::string user = std::string(home) + "/.config/autostart";
  add_entries(user, lossy_utf8(user), entries);
  const std::string base = root == "/" ? std::string() : root;
  add_entries(base + std::string(system_autostart), system_autostart, entries);
  return entries;
}

fw::reply sysmon_services(std::string_view panel_url) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  const std::string listing = run_capture(
      "systemctl", {"list-units", "--type=service", "--all", "--no-legend", "--plain", "--no-pager"});
  return json{{"services", parse_services(listing)}};
}

fw::reply sysmon_startup(std::string_view panel_url) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  return json{{"startup", read_startup_entries(text_variable("HOME").value_or(""), "/")}};
}

fw::reply sysmon_app_windows(std::string_view panel_url) {
  if (auto gate = require_system_monitor_app(panel_url); !gate) return std::unexpected(gate.error());
  return json{{"pids", parse_window_pids(run_capture("wmctrl", {"-lp"}))}};
}

}  // namespace velto::system_monitor
