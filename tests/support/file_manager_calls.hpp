// What the file-manager tests share: a panel URL that passes the file manager's gate, and the shape of
// a refused call.
#pragma once

#include <string>
#include <string_view>

#include "framework/call.hpp"

namespace velto::test {

inline constexpr std::string_view file_manager_panel = "https://a.velto.test/app/file-manager?standalone=1";

inline fw::reply failure(std::string_view text) {
  return std::unexpected(std::string(text));
}

}  // namespace velto::test
