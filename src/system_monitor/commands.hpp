// The system monitor's page commands, over explicit inputs: the compiled-in panel URL, the state and the
// graphics-card sampler. Run on the main thread, inside the dispatcher; the list commands block it while
// their program runs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "src/system_monitor/gpu_sampler.hpp"
#include "src/system_monitor/state.hpp"

namespace velto::system_monitor {

inline constexpr std::string_view refusal =
    "system monitor commands are only available in the System Monitor app";
inline constexpr std::string_view busy = "busy";

// `panel_url` is the compiled-in one, never the copy that the first argument may replace.
std::expected<void, std::string> require_system_monitor_app(std::string_view panel_url);

inline constexpr std::string_view cannot_end = "this process cannot be ended";
inline constexpr std::string_view not_allowed = "not allowed";
inline constexpr std::string_view more_rights_needed = "could not change the priority (more rights needed)";
inline constexpr std::string_view empty_command = "empty";

// The whole performance picture; rates cover the time since the previous snapshot.
fw::reply sysmon_snapshot(std::string_view panel_url, monitor_state& state);

// The dispatcher lets only the application's own page reach the four commands that see every command
// line or act on processes (processes, kill, priority, run); the figures-only ones answer every page.

// Every process (no threads) with its figures since the previous process refresh, and our own pid.
fw::reply sysmon_processes(std::string_view panel_url, monitor_state& state);

// Ends `pid`, or with `tree` it and its descendants (never this shell nor anything below it).
fw::reply sysmon_kill(std::string_view panel_url, monitor_state& state, std::uint32_t pid, bool tree);

// Through renice, waited for; blocks the calling thread meanwhile.
fw::reply sysmon_priority(std::string_view panel_url, std::uint32_t pid, std::string_view level);

// Starts the user's command line in a session of its own, without waiting for it.
fw::reply sysmon_run(std::string_view panel_url, std::string_view cmd);

// Waits for the monitor state's lock only to keep step with the other monitor commands; a lock left
// broken is no error here, since the cards do not live in that state.
fw::reply sysmon_gpus(std::string_view panel_url, monitor_state& state, gpu_sampler& sampler);

// From systemctl, HOME's and the system's autostart folders, and wmctrl.
fw::reply sysmon_services(std::string_view panel_url);
fw::reply sysmon_startup(std::string_view panel_url);
fw::reply sysmon_app_windows(std::string_view panel_url);

}  // namespace velto::system_monitor
