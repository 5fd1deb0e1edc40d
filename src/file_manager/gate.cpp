#include "src/file_manager/gate.hpp"

namespace velto::file_manager {

std::expected<void, std::string> require_file_manager_app(std::string_view panel_url) {
  if (panel_url.find("app/file-manager") != std::string_view::npos) return {};
  return std::unexpected(std::string(refusal));
}

}  // namespace velto::file_manager
