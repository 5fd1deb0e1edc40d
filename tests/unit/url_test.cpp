#include "framework/url.hpp"

#include <gtest/gtest.h>

namespace {

struct normalised_case {
  const char* text;
  const char* normalised;
  const char* origin;  // nullptr: the URL has no host, so no origin worth checking
};

TEST(parse_url, normalises_scheme_host_port_and_path) {
  const normalised_case cases[] = {
      {"HTTPS://A.Velto.TEST", "https://a.velto.test/", "https://a.velto.test"},
      {"https://a.velto.test:443/x", "https://a.velto.test/x", "https://a.velto.test"},
      {"https://a.velto.test:0443/x", "https://a.velto.test/x", "https://a.velto.test"},
      {"https://a.velto.test:8443/x", "https://a.velto.test:8443/x", "https://a.velto.test:8443"},
      {"http://h:80", "http://h/", "http://h"},
      {"http://h:443/", "http://h:443/", "http://h:443"},
      {"https://h:80/", "https://h:80/", "https://h:80"},
      {"ws://h:80/s", "ws://h/s", "ws://h"},
      {"wss://h:443/s", "wss://h/s", "wss://h"},
      {"https://h:/", "https://h/", "https://h"},
      {"https://u:p@H/p?q=1#f", "https://u:p@h/p?q=1#f", "https://h"},
      {"https://h/?", "https://h/?", "https://h"},
      {"https://h/#", "https://h/#", "https://h"},
      // Escapes in the path stay escapes: "%2F" must not turn into a path separator.
      {"https://h/a%2Fb?x=%26", "https://h/a%2Fb?x=%26", "https://h"},
      {"https://A%42C/", "https://abc/", "https://abc"},
      {"https://\u041F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/", "https://xn--e1afmkfd.xn--p1ai/",
       "https://xn--e1afmkfd.xn--p1ai"},
      {"https://[FE80::1]:8080/x", "https://[fe80::1]:8080/x", "https://[fe80::1]:8080"},
      {"vlapp://localhost/index.html", "vlapp://localhost/index.html", "vlapp://localhost"},
      {"VLAPP://LocalHost", "vlapp://localhost", "vlapp://localhost"},
      {"file:///etc/hosts", "file:///etc/hosts", nullptr},
      {"mailto:a@b.test", "mailto:a@b.test", nullptr},
      // A path that becomes "//..." without a host must not read back as a host.
      {"web+x:a/..//evil.test/p", "web+x:/.//evil.test/p", nullptr},
  };
  for (const auto& c : cases) {
    auto u = fw::parse_url(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->to_string(), c.normalised) << c.text;
    auto again = fw::parse_url(u->to_string());
    ASSERT_TRUE(again) << c.text;
    EXPECT_EQ(again->to_string(), c.normalised) << c.text;
    if (c.origin) {
      EXPECT_EQ(u->origin(), c.origin) << c.text;
    }
  }
}

TEST(parse_url, reports_parts) {
  auto u = fw::parse_url("HTTPS://User@Panel.Velto.Test:8443/App/X?a=B#Frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "User");
  EXPECT_EQ(u->host, "panel.velto.test");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/App/X");
  EXPECT_EQ(u->query, "a=B");
  EXPECT_EQ(u->fragment, "Frag");

  auto plain = fw::parse_url("https://h/p");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port, -1);
  EXPECT_FALSE(plain->query);
  EXPECT_FALSE(plain->fragment);
}

TEST(parse_url, refuses_relative_unparsable_and_forbidden_hosts) {
  const char* cases[] = {
      "",
      "a.velto.test",
      "/app/system-monitor",
      "//a.velto.test/",
      "--velto-signin-state",
      "not a url",
      " https://h/",
      "https://h:99999/",
      "https://h:8a/",
      "https://h/%zz",
      // Special schemes need a host; GUri alone reads these as host-less paths.
      "https:example.com",
      "https:///x",
      "https://",
      "http://:80/",
      // Forbidden host characters, some only visible after GUri decodes the host.
      "https://a b/",
      "https://a%20b/",
      "https://a\tb/",
      "https://a<b/",
      "https://a>b/",
      "https://a^b/",
      "https://a|b/",
      "https://a\\b/",
      "https://a%25b/",
      "https://a%23b/",
      "https://a%2Fb/",
      "https://a%3Fb/",
      "https://a%40b/",
      "https://a%3Ab/",
      "https://a%01b/",
      "https://a%7Fb/",
      "https://[fe80::1%25eth0]/",
      "https://[a:b]/",
      "https://[1.2.3.4]/",
      "https://u@a%3A%3A1/",
  };
  for (const char* text : cases) EXPECT_FALSE(fw::parse_url(text)) << text;
  EXPECT_FALSE(fw::parse_url(std::string_view("https://h/\0x", 12)));
}

}  // namespace
