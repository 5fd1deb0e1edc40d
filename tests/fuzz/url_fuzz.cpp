// URL normalisation is stable (a normalised URL parses to itself) and the panel-URL override takes
// only what it promises: the compiled-in URL, or an https URL on the compiled-in host.
#include <array>
#include <cstdlib>

#include "framework/url.hpp"
#include "src/main/panel_url.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(velto::fuzz::as_text(data, size));
  if (auto parsed = fw::parse_url(text)) {
    std::string normal = parsed->to_string();
    auto again = fw::parse_url(normal);
    if (!again || again->to_string() != normal) std::abort();
    (void)parsed->origin();
  }

  constexpr std::string_view compiled = "https://panel.example.com/app/system-monitor";
  std::array<std::string, 2> args{"velto-system-monitor", text};
  std::string chosen = velto::choose_panel_url(args, compiled);
  if (chosen != compiled) {
    auto url = fw::parse_url(chosen);
    if (chosen != text || !url || url->scheme != "https" || url->host != "panel.example.com") std::abort();
  }
  return 0;
}
