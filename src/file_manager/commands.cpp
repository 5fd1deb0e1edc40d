#include "src/file_manager/commands.hpp"

#include <fmt/format.h>

#include "src/file_manager/gate.hpp"

namespace velto::file_manager {

namespace {

// The gate first; the file work itself is not part of this build yet, so a panel that passes the gate
// gets a plain failure rather than an invented result.
fw::reply gated(std::string_view panel_url, std::string_view command) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  return std::unexpected(fmt::format("{}: not available in this build", command));
}

}  // namespace

fw::reply fm_roots(std::string_view panel_url) {
  return gated(panel_url, "fm_roots");
}

fw::reply fm_list(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_list");
}

fw::reply fm_search(std::string_view panel_url, const std::string& /*root*/, const std::string& /*query*/,
                    std::optional<std::uint64_t> /*limit*/) {
  return gated(panel_url, "fm_search");
}

fw::reply fm_preview(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_preview");
}

fw::reply fm_props(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_props");
}

fw::reply fm_open(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_open");
}

fw::reply fm_new_file(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_new_file");
}

fw::reply fm_mkdir(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_mkdir");
}

fw::reply fm_rename(std::string_view panel_url, const std::string& /*path*/, const std::string& /*name*/) {
  return gated(panel_url, "fm_rename");
}

fw::reply fm_copy(std::string_view panel_url, const std::vector<std::string>& /*sources*/,
                  const std::string& /*dest*/) {
  return gated(panel_url, "fm_copy");
}

fw::reply fm_move(std::string_view panel_url, const std::vector<std::string>& /*sources*/,
                  const std::string& /*dest*/) {
  return gated(panel_url, "fm_move");
}

fw::reply fm_trash(std::string_view panel_url, const std::vector<std::string>& /*paths*/) {
  return gated(panel_url, "fm_trash");
}

}  // namespace velto::file_manager
