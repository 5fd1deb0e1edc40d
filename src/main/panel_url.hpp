// The runtime panel URL: the first argument may replace the compiled-in one, on the same host only.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velto {

// `args` is the whole argument list, program name first. Returns the first argument's own text when
// it is an https URL on the compiled-in URL's host, else a copy of `compiled`.
std::string choose_panel_url(std::span<const std::string> args, std::string_view compiled);

}  // namespace velto
