#include "src/main/media_permissions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using velto::permission_kind;

struct permission_case {
  const char* what;
  std::optional<std::string> permission_host;
  std::optional<std::string_view> page_uri;
  permission_kind kind;
  bool expected;
};

TEST(permission_allowed, media_and_location_only_for_the_panel_host) {
  const std::optional<std::string> panel = "a.velto.test";
  const permission_case cases[] = {
      {"camera on the panel host", panel, "https://a.velto.test/call", permission_kind::user_media, true},
      {"location on the panel host", panel, "https://a.velto.test/map", permission_kind::geolocation, true},
      {"host in capitals", panel, "https://A.VELTO.test/", permission_kind::user_media, true},
      // Hosts only: scheme and port are left to WebKit, which offers media only in secure contexts.
      {"other port", panel, "https://a.velto.test:8443/", permission_kind::user_media, true},
      {"camera on another host", panel, "https://id.velto.test/", permission_kind::user_media, false},
      {"subdomain of the panel host", panel, "https://x.a.velto.test/", permission_kind::user_media, false},
      {"embedded page", panel, "vlapp://localhost/index.html", permission_kind::user_media, false},
      {"notification on the panel host", panel, "https://a.velto.test/", permission_kind::other, false},
      {"no permission host", std::nullopt, "https://a.velto.test/", permission_kind::user_media, false},
      {"unparsable page uri", panel, "not a url", permission_kind::geolocation, false},
      {"page uri without host", panel, "about:blank", permission_kind::user_media, false},
      {"no page uri", panel, std::nullopt, permission_kind::user_media, false},
      {"empty permission host, page without host", std::string(), "about:blank", permission_kind::user_media,
       false},
  };
  for (const permission_case& c : cases)
    EXPECT_EQ(velto::permission_allowed(c.permission_host, c.page_uri, c.kind), c.expected) << c.what;
}

}  // namespace
