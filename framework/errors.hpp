// The framework's own error texts, in one place so that handlers and tests share the exact words.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace fw::errors {

inline std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
inline std::string invalid_args(std::string_view command, std::string_view key, std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, error);
}
inline std::string state_not_managed(std::string_view command, std::string_view field) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
      field, command);
}
inline std::string not_allowed(std::string_view command) {
  return fmt::format("command {} not allowed by the access grant", command);
}
inline std::string not_found(std::string_view command) {
  return fmt::format("command {} not found", command);
}
inline std::string wrong_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a JSON object for key {}, not raw bytes", command, key);
}
inline std::string body_too_large(std::string_view command, std::size_t limit) {
  return fmt::format("command {} refused: its body is larger than {} MiB", command, limit / (1024 * 1024));
}
inline std::string body_too_deep(std::string_view command, std::size_t limit) {
  return fmt::format("command {} refused: its body is nested deeper than {} levels", command, limit);
}
inline std::string no_window(std::string_view command) {
  return fmt::format("command {}: the calling web view has no window", command);
}
inline std::string dropped(std::string_view command) {
  return fmt::format("command {} was dropped without an answer", command);
}
inline constexpr std::string_view loop_gone = "the event loop is closed";
inline std::string window_gone(std::string_view label) {
  return fmt::format("window `{}` no longer exists", label);
}

}  // namespace fw::errors
