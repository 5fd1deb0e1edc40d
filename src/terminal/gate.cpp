#include "src/terminal/gate.hpp"

namespace velto::terminal {

std::expected<void, std::string> require_terminal_app(std::string_view panel_url) {
  if (panel_url.find("app/terminal") != std::string_view::npos) return {};
  return std::unexpected(std::string(refusal));
}

}  // namespace velto::terminal
