// The page's "next" text becomes a path on the platform's own host: whatever it holds, the hand-off
// page's address stays on that host and the path starts with "/".
#include <cstdlib>

#include "config/panel.hpp"
#include "framework/url.hpp"
#include "shared-signin/src/url.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace si = velto::signin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velto::fuzz::as_text(data, size);
  const std::string path = si::normalize_next_path(text);
  if (!path.starts_with('/')) std::abort();
  const std::string handoff = si::session_handoff_url(velto::panel_host, "ticket-0123456789abcdef", path);
  auto url = fw::parse_url(handoff);
  auto base = fw::parse_url(si::platform_base(velto::panel_host));
  if (!url || !base || url->host != base->host || url->scheme != "https") std::abort();
  return 0;
}
