// Whether a call comes from the application's own page in the main window.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// `origin` is the calling frame's origin as the engine set it on the call, never the view's current
// address: that changes as soon as a navigation starts, while the old page can still call. Only the
// compiled-in panel URL counts, never the runtime copy.
bool is_own_page(std::string_view window_label, std::string_view origin);

// What a command that only the own page may use answers anyone else, named by who refuses ("gate").
std::string not_own_page(std::string_view who);

}  // namespace velto
