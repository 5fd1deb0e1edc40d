#include "src/terminal/commands.hpp"

#include <fmt/format.h>

#include "src/terminal/gate.hpp"

namespace velto::terminal {

namespace {

// The gate first; sessions are not part of this build yet, so a panel that passes the gate gets a
// plain failure rather than an invented result.
fw::reply gated(std::string_view panel_url, std::string_view command) {
  if (auto gate = require_terminal_app(panel_url); !gate) return std::unexpected(gate.error());
  return std::unexpected(fmt::format("{}: not available in this build", command));
}

}  // namespace

fw::reply pty_shells(std::string_view panel_url) {
  return gated(panel_url, "pty_shells");
}

fw::reply pty_spawn(std::string_view panel_url, fw::app* /*application*/, terminal_sessions& /*sessions*/,
                    const std::optional<std::string>& /*shell*/, const std::optional<std::string>& /*cwd*/,
                    std::optional<std::uint16_t> /*cols*/, std::optional<std::uint16_t> /*rows*/) {
  return gated(panel_url, "pty_spawn");
}

fw::reply pty_write(std::string_view panel_url, terminal_sessions& /*sessions*/, std::uint32_t /*id*/,
                    const std::string& /*data*/) {
  return gated(panel_url, "pty_write");
}

fw::reply pty_resize(std::string_view panel_url, terminal_sessions& /*sessions*/, std::uint32_t /*id*/,
                     std::uint16_t /*cols*/, std::uint16_t /*rows*/) {
  return gated(panel_url, "pty_resize");
}

fw::reply pty_kill(std::string_view panel_url, terminal_sessions& /*sessions*/, std::uint32_t /*id*/) {
  return gated(panel_url, "pty_kill");
}

}  // namespace velto::terminal
