// The terminal's panel gate: its commands work only in a build bound to the terminal panel.
// Pure: safe on any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::terminal {

inline constexpr std::string_view refusal = "terminal commands are only available in the Terminal app";

// `panel_url` is the compiled-in one, never the copy that the first argument may replace.
std::expected<void, std::string> require_terminal_app(std::string_view panel_url);

}  // namespace velto::terminal
