#include "src/main/own_page.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct own_page_case {
  const char* what;
  std::string_view label;
  std::string_view origin;
  bool expected;
};

// Judged by the calling frame's origin, which the engine sets on the call.
TEST(is_own_page, only_our_pages_in_the_main_window) {
  const own_page_case cases[] = {
      {"embedded page", "main", "vlapp://localhost", true},
      {"embedded page, scheme in capitals", "main", "VLAPP://localhost", true},
      {"localhost host form", "main", "http://vlapp.localhost", true},
      {"localhost host form with a port", "main", "https://VLAPP.localhost:8443", true},
      {"panel page", "main", "https://a.velto.test", true},
      {"panel page on another port", "main", "https://a.velto.test:8443", true},
      {"panel host in capitals", "main", "https://A.Velto.Test", true},
      {"embedded page, other label", "velto-game", "vlapp://localhost", false},
      {"panel page, other label", "velto-game", "https://a.velto.test", false},
      {"label differs in case", "Main", "vlapp://localhost", false},
      {"http panel page", "main", "http://a.velto.test", false},
      {"other platform host", "main", "https://id.velto.test", false},
      {"panel host as a prefix", "main", "https://a.velto.test.example", false},
      {"subdomain of the panel host", "main", "https://x.a.velto.test", false},
      {"local name as a first label", "main", "https://vlapp.localhost.example", false},
      {"unparsable", "main", "not a url", false},
      {"empty", "main", "", false},
      {"opaque origin (a sandboxed frame, a data: page)", "main", "null", false},
  };
  for (const own_page_case& c : cases) EXPECT_EQ(velto::is_own_page(c.label, c.origin), c.expected) << c.what;
}

}  // namespace
