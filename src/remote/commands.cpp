#include "src/remote/commands.hpp"

#include <fmt/format.h>

#include "src/remote/gate.hpp"

namespace velto::remote {

namespace {

// The gate first; driving the engine is not part of this build yet, so a panel that passes the gate
// gets a plain failure rather than an invented result.
fw::reply gated(std::string_view panel_url, std::string_view command) {
  if (!is_remote_desktop_app(panel_url)) return std::unexpected(std::string(refusal));
  return std::unexpected(fmt::format("{}: not available in this build", command));
}

}  // namespace

fw::reply velto_rd_start(std::string_view panel_url) {
  return gated(panel_url, "velto_rd_start");
}

fw::reply velto_rd_set_password(std::string_view panel_url, const std::string& /*password*/) {
  return gated(panel_url, "velto_rd_set_password");
}

fw::reply velto_rd_new_password(std::string_view panel_url) {
  return gated(panel_url, "velto_rd_new_password");
}

fw::reply velto_rd_info(std::string_view panel_url) {
  return gated(panel_url, "velto_rd_info");
}

}  // namespace velto::remote
