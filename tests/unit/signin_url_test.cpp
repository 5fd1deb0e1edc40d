/*
 * Checks how sign-in URLs are built: the platform's base, percent encoding, the cut of a target
 * down to a local path, and the handoff link that joins them.
 */
#include <gtest/gtest.h>

#include "config/panel.hpp"
#include "shared-signin/src/url.hpp"

namespace velto::signin {
namespace {

TEST(SigninUrl, PlatformBaseIsThePanelHost) {
  EXPECT_EQ(platform_base(panel_host), "https://" + std::string(panel_host));
  // The added slash makes the host match in full, not just as the start of a longer name.
  EXPECT_TRUE(std::string(compiled_panel_url).starts_with(platform_base(panel_host) + "/"));
}

TEST(SigninUrl, PercentEncoding) {
  EXPECT_EQ(percent_encode("a b/\xc3\xa9"), "a%20b%2F%C3%A9");
  EXPECT_EQ(percent_encode("A-z_0.~"), "A-z_0.~");
  EXPECT_EQ(percent_encode(std::string("\0+&=%", 5)), "%00%2B%26%3D%25");
}

TEST(SigninUrl, NextPathIsAlwaysOnThePlatformHost) {
  // In the row with two slashes after the host, they shrink to one, since a browser reads a
  // leading // as a new host.
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"https://host/app/x?y=1#z", "/app/x?y=1#z"},
      {"host", "/"},
      {"?a=1", "/?a=1"},
      {"#top", "/#top"},
      {"host/a", "/a"},
      {"///a", "/a"},
      {"", "/"},
      {"  https://a.velto.test/app/system-monitor?standalone=1  ", "/app/system-monitor?standalone=1"},
      {"https://evil.example//other.example/x", "/other.example/x"},
      {"//", "/"},
      {"a://b://c/d", "/c/d"},
  };
  for (const auto& r : rows) EXPECT_EQ(normalize_next_path(r.in), r.out) << r.in;
}

TEST(SigninUrl, HandoffUrlEncodesTicketAndNext) {
  // An unencoded + in a query can be read as a space, hence %2B.
  EXPECT_EQ(session_handoff_url(panel_host, "t k+1", "/app/x?y=1"),
            platform_base(panel_host) + "/api/sso/session?ticket=t%20k%2B1&next=%2Fapp%2Fx%3Fy%3D1");
}

}  // namespace
}  // namespace velto::signin
