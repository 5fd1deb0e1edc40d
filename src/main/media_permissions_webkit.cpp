// The WebKit side of the media and permission rule; the decision itself lives in media_permissions.cpp.
#include <webkit2/webkit2.h>

#include "src/main/media_permissions.hpp"

namespace velto {

namespace {

permission_kind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return permission_kind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return permission_kind::user_media;
  return permission_kind::other;
}

// Answers every request itself, so WebKit never falls back to its own default.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const char* host = static_cast<const char*>(data);
  std::optional<std::string> permission_host;
  if (host != nullptr) permission_host = host;
  std::optional<std::string_view> page_uri;
  if (const char* uri = webkit_web_view_get_uri(view)) page_uri = uri;
  if (permission_allowed(permission_host, page_uri, kind_of(request)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void free_host(gpointer data, GClosure*) {
  g_free(data);
}

}  // namespace

void enable_media_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (settings == nullptr) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void connect_permission_rule(WebKitWebView* view, std::optional<std::string> permission_host) {
  // The connection owns its copy of the host; it is freed when the view goes away.
  gchar* host = permission_host ? g_strdup(permission_host->c_str()) : nullptr;
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), host, free_host,
                        static_cast<GConnectFlags>(0));
}

}  // namespace velto
