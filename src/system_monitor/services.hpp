// The service units, the desktop start-up entries and the pids that own a top-level window, read from
// systemctl, the autostart folders and wmctrl. The commands run on the main thread and block it while
// their program runs; the parsers are pure and safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/call.hpp"

namespace velto::system_monitor {

// The service records of systemctl's plain unit listing, in its order.
nlohmann::json parse_services(std::string_view listing);

// The distinct pids of wmctrl's window list, in order of first appearance.
nlohmann::json parse_window_pids(std::string_view listing);

// The untrimmed rest of the first line that begins with `key` and "="; desktop-entry groups are not
// told apart, so a key under any group counts.
std::optional<std::string_view> desktop_entry_value(std::string_view text, std::string_view key);

// The entries of HOME's autostart folder, then of the system's under `root`. `Location` names the
// folder as the system knows it, without `root`.
nlohmann::json read_startup_entries(std::string_view home, const std::string& root);

fw::reply sysmon_services(std::string_view panel_url);
fw::reply sysmon_startup(std::string_view panel_url);
fw::reply sysmon_app_windows(std::string_view panel_url);

}  // namespace velto::system_monitor
