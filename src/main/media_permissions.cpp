/*
 * Decides a permission request from the page's host and the kind asked for; a missing or
 * unparsable address means no.
 */
#include "src/main/media_permissions.hpp"

#include "framework/url.hpp"

namespace velto {

bool permission_allowed(const std::optional<std::string>& permission_host,
                        std::optional<std::string_view> page_uri, permission_kind kind) {
  if (!permission_host || !page_uri) return false;
  std::optional<fw::url> page = fw::parse_url(*page_uri);
  // The whole host must match, so a subdomain is refused; scheme and port are not compared.
  if (!page || page->host.empty() || page->host != *permission_host) return false;
  return kind == permission_kind::geolocation || kind == permission_kind::user_media;
}

}  // namespace velto
