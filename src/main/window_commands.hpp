// Commands on windows: a page changes its own window, opens further pages of the panel host in windows
// of their own, or starts a second instance of the program on one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "framework/window_request.hpp"

namespace velto {

// Any thread (a task): one operation on the calling window.
fw::reply velto_window_ctl(const fw::caller& window, std::string_view op, std::optional<double> width,
                           std::optional<double> height, const fw::window_requester& request);

struct open_window_args {
  std::string url;
  std::optional<double> width, height;
  std::optional<std::string> label, title;
};

// Any thread (a task). `bridge` ends the new window's script.
fw::reply velto_open_window(const open_window_args& args, std::string_view compiled_panel_url,
                            const fw::window_access& windows, std::string_view bridge);

// Main thread: starts `executable` with the one normalised URL and does not wait for it.
fw::reply velto_open_app_window(std::string_view url, std::string_view compiled_panel_url,
                                const std::string& executable);

// Letters, digits, "_" and "-" only, at most 48 of them; "velto-game" when none is left.
std::string clean_window_label(std::optional<std::string_view> label);

}  // namespace velto
