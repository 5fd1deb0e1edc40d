#include "src/remote/gate.hpp"

namespace velto::remote {

bool is_remote_desktop_app(std::string_view panel_url) {
  return panel_url.find("app/remote-desktop") != std::string_view::npos;
}

}  // namespace velto::remote
