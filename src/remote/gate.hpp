// The remote desktop's panel gate: its commands work only in a build bound to the remote-desktop panel.
// Pure: safe on any thread.
#pragma once

#include <string_view>

namespace velto::remote {

inline constexpr std::string_view refusal = "not the remote-desktop app";

// `panel_url` is the compiled-in one, never the copy that the first argument may replace.
bool is_remote_desktop_app(std::string_view panel_url);

}  // namespace velto::remote
