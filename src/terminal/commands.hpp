// The terminal's page commands, over explicit inputs: the compiled-in panel URL, the session table and
// the arguments that the dispatcher has already read. Each runs on the main thread, which runs GLib's
// default main context: input a shell does not read yet is queued and written from there. pty_kill may
// block it briefly (a kill's short wait).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "src/terminal/output_reader.hpp"
#include "src/terminal/sessions.hpp"

namespace velto::terminal {

// `shells_file` is the system's list of login shells.
fw::reply pty_shells(std::string_view panel_url, const std::string& shells_file = "/etc/shells");
// `events` carries the session's output to the windows, from its reader thread.
fw::reply pty_spawn(std::string_view panel_url, event_sink events, terminal_sessions& sessions,
                    const std::optional<std::string>& shell, const std::optional<std::string>& cwd,
                    std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows);
fw::reply pty_write(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id,
                    const std::string& data);
fw::reply pty_resize(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id,
                     std::uint16_t cols, std::uint16_t rows);
fw::reply pty_kill(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id);

// The argument a shell is started with: "-l" for the shells that read their login files only then.
std::optional<std::string> login_argument(std::string_view shell);

}  // namespace velto::terminal
