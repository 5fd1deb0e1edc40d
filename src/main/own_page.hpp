// Whether a calling web view shows the application's own page in the main window.
#pragma once

#include <optional>
#include <string_view>

namespace velto {

// `url` is the web view's current address, nothing when it cannot be read. Only the compiled-in panel
// URL counts, never the runtime copy.
bool is_own_page(std::string_view webview_label, std::optional<std::string_view> url);

}  // namespace velto
