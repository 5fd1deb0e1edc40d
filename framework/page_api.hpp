// The page-side objects every top-level page gets at document start, before the window's own script:
// the internal command object `__VL_IPC__` and the global page API `__VL_SHELL__`.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// The script with this run's channel key inside its closure, where frames and other pages cannot read it.
std::string page_api_script(std::string_view channel_key);

// The script that hands one event to the page's listeners, if the page is still the document whose
// token subscribed (a script queued before a navigation may run in the next document).
std::string event_delivery_script(std::string_view document, std::string_view event,
                                  const std::string& payload_json);

}  // namespace fw
