// Our reader of the service units (systemctl's listing), the desktop start-up entries (the autostart
// folders) and the pids that own a top-level window (wmctrl's listing), as plain records, no JSON. The
// parsers are pure; read_startup_entries reads files. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::system_monitor {

// One row of systemctl's plain unit listing; the description is the rest of its words, joined by blanks.
struct service_unit {
  std::string unit, load, active, sub, description;
};

// The service units of systemctl's plain unit listing, in its order.
std::vector<service_unit> parse_services(std::string_view listing);

// The distinct pids of wmctrl's window list, in order of first appearance; never 0.
std::vector<std::uint32_t> parse_window_pids(std::string_view listing);

// The untrimmed rest of the first line that begins with `key` and "="; desktop-entry groups are not
// told apart, so a key under any group counts.
std::optional<std::string_view> desktop_entry_value(std::string_view text, std::string_view key);

struct startup_entry {
  std::string name;                    // the entry's Name, else its file name without ".desktop"; raw bytes
  std::optional<std::string> command;  // its Exec
  std::string location;                // the folder as the system knows it; raw bytes
  bool enabled = true;                 // not Hidden
};

// The entries of HOME's autostart folder, then of the system's under `root`. The location names the
// folder without `root`.
std::vector<startup_entry> read_startup_entries(std::string_view home, const std::string& root);

}  // namespace velto::system_monitor
