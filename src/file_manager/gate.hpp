// The file manager's panel gate: its commands work only in a build bound to the file-manager panel.
// Pure: safe on any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::file_manager {

inline constexpr std::string_view refusal = "file commands are only available in the File Manager app";

// `panel_url` is the compiled-in one, never the copy that the first argument may replace.
std::expected<void, std::string> require_file_manager_app(std::string_view panel_url);

}  // namespace velto::file_manager
