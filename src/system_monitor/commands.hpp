// The system monitor's page commands, over explicit inputs: the compiled-in panel URL and the state.
// Run on the main thread, inside the dispatcher.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "src/system_monitor/state.hpp"

namespace velto::system_monitor {

inline constexpr std::string_view refusal =
    "system monitor commands are only available in the System Monitor app";
inline constexpr std::string_view busy = "busy";

// `panel_url` is the compiled-in one, never the copy that the first argument may replace.
std::expected<void, std::string> require_system_monitor_app(std::string_view panel_url);

// The whole performance picture; rates cover the time since the previous snapshot.
fw::reply sysmon_snapshot(std::string_view panel_url, monitor_state& state);

}  // namespace velto::system_monitor
