#include "src/main/own_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

struct own_page_case {
  const char* what;
  std::string_view label;
  std::optional<std::string_view> url;
  bool expected;
};

TEST(is_own_page, only_our_pages_in_the_main_window) {
  const own_page_case cases[] = {
      {"embedded page", "main", "vlapp://localhost/index.html", true},
      {"embedded page, scheme in capitals", "main", "VLAPP://localhost/index.html", true},
      {"localhost host form", "main", "http://vlapp.localhost/index.html", true},
      {"localhost host form with a port", "main", "https://VLAPP.localhost:8443/", true},
      {"panel page", "main", "https://a.velto.test/app/system-monitor?standalone=1", true},
      {"panel page, other path", "main", "https://a.velto.test/after/hand-off#x", true},
      {"panel host in capitals", "main", "https://A.Velto.Test/", true},
      {"embedded page, other label", "velto-game", "vlapp://localhost/index.html", false},
      {"panel page, other label", "velto-game", "https://a.velto.test/app/system-monitor", false},
      {"label differs in case", "Main", "vlapp://localhost/index.html", false},
      {"http panel page", "main", "http://a.velto.test/app/system-monitor", false},
      {"other platform host", "main", "https://id.velto.test/", false},
      {"panel host as a prefix", "main", "https://a.velto.test.example/", false},
      {"subdomain of the panel host", "main", "https://x.a.velto.test/", false},
      {"local name as a first label", "main", "https://vlapp.localhost.example/", false},
      {"unparsable", "main", "not a url", false},
      {"empty", "main", "", false},
      {"no url", "main", std::nullopt, false},
  };
  for (const own_page_case& c : cases) EXPECT_EQ(velto::is_own_page(c.label, c.url), c.expected) << c.what;
}

}  // namespace
