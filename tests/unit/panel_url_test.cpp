#include "src/main/panel_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/panel.hpp"

namespace {

struct override_case {
  const char* what;
  std::vector<std::string> args;
  bool accepted;  // the first argument is the runtime URL; else the compiled-in one is
};

TEST(choose_panel_url, first_argument_overrides_only_on_panel_host) {
  const std::string compiled(velto::compiled_panel_url);
  const override_case cases[] = {
      {"no argument", {"velto-system-monitor"}, false},
      {"empty argument list", {}, false},
      {"same URL", {"prog", compiled}, true},
      {"port and other path", {"prog", "https://a.velto.test:8443/other?x=1#y"}, true},
      {"scheme in capitals", {"prog", "HTTPS://a.velto.test/app/system-monitor"}, true},
      {"host in capitals", {"prog", "https://A.Velto.TEST/"}, true},
      {"user information", {"prog", "https://someone@a.velto.test/"}, true},
      {"only the first argument counts", {"prog", "https://a.velto.test/x", "https://b.velto.test/"}, true},
      {"later argument ignored", {"prog", "--flag", "https://a.velto.test/x"}, false},
      {"switch as first argument", {"prog", "--velto-signin-state"}, false},
      {"http on the panel host", {"prog", "http://a.velto.test/app/system-monitor"}, false},
      {"wss on the panel host", {"prog", "wss://a.velto.test/"}, false},
      {"other host", {"prog", "https://b.velto.test/app/system-monitor"}, false},
      {"parent domain", {"prog", "https://velto.test/"}, false},
      {"subdomain of the panel host", {"prog", "https://x.a.velto.test/"}, false},
      {"host with trailing dot", {"prog", "https://a.velto.test./"}, false},
      {"panel host as a prefix", {"prog", "https://a.velto.test.evil.test/"}, false},
      {"panel host in user information", {"prog", "https://a.velto.test@evil.test/"}, false},
      {"no host", {"prog", "https:a.velto.test/app"}, false},
      {"empty host", {"prog", "https:///app/system-monitor"}, false},
      {"blank in host", {"prog", "https://a.velto .test/"}, false},
      {"relative", {"prog", "/app/system-monitor"}, false},
      {"not a URL", {"prog", "hello world"}, false},
      {"empty text", {"prog", ""}, false},
      {"invalid UTF-8", {"prog", "https://a.velto.test/\xff"}, false},
  };
  for (const auto& c : cases) {
    std::string chosen = velto::choose_panel_url(c.args, compiled);
    EXPECT_EQ(chosen, c.accepted ? c.args[1] : compiled) << c.what;
  }
}

TEST(choose_panel_url, override_needs_a_parsable_compiled_url) {
  const std::vector<std::string> args = {"prog", "https://a.velto.test/"};
  EXPECT_EQ(velto::choose_panel_url(args, "not a url"), "not a url");
  EXPECT_EQ(velto::choose_panel_url(args, "https:a.velto.test"), "https:a.velto.test");
}

}  // namespace
