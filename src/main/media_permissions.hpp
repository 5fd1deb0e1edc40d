// Camera, microphone and location for pages of the panel host in the main web view; every other
// permission request is denied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace velto {

enum class permission_kind { geolocation, user_media, other };

// Pure rule: allowed only for geolocation or user media, when the page's host equals the permission
// host byte for byte (both present).
bool permission_allowed(const std::optional<std::string>& permission_host,
                        std::optional<std::string_view> page_uri, permission_kind kind);

// Main thread, on the main web view only.
void enable_media_settings(WebKitWebView* view);
void connect_permission_rule(WebKitWebView* view, std::optional<std::string> permission_host);

}  // namespace velto
