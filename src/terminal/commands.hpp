// The terminal's page commands, over explicit inputs: the compiled-in panel URL, the session table and
// the arguments that the dispatcher has already read. Each runs on the calling (main) thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "src/terminal/sessions.hpp"

namespace velto::terminal {

fw::reply pty_shells(std::string_view panel_url);
// `application` carries the session's output events to the windows.
fw::reply pty_spawn(std::string_view panel_url, fw::app* application, terminal_sessions& sessions,
                    const std::optional<std::string>& shell, const std::optional<std::string>& cwd,
                    std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows);
fw::reply pty_write(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id,
                    const std::string& data);
fw::reply pty_resize(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id,
                     std::uint16_t cols, std::uint16_t rows);
fw::reply pty_kill(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id);

}  // namespace velto::terminal
