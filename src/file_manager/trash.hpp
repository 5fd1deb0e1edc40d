// The desktop trash, through GIO (home trash, or the trash folder of the item's own mount, each item
// with its information record so the desktop can restore it). Main thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::file_manager {

inline constexpr std::string_view trash_failure_prefix = "Error during a `trash` operation: ";

// Moves one path to the trash; on failure the prefix and GIO's description.
std::expected<void, std::string> move_to_trash(const std::string& path);

}  // namespace velto::file_manager
