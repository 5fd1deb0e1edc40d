// Reading the environment as text.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string_view>

namespace velto {

// An unset variable and one that is not UTF-8 text are alike: absent.
inline std::optional<std::string_view> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string_view(value);
}

}  // namespace velto
