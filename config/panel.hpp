// The panel this build is bound to, and the platform hosts around it.
#pragma once

#include <string_view>

namespace velto {

// The platform's web domain: every host of the platform is a subdomain of it.
inline constexpr std::string_view platform_domain = "velto.test";
// The host of the panel pages; a subdomain of the platform domain.
inline constexpr std::string_view panel_host = "a.velto.test";
// The one sibling host of the platform that the access grant names on its own.
inline constexpr std::string_view sibling_host = "id.velto.test";

// Every panel test (component gates, which states setup registers, the own-page check) reads
// this constant, never the runtime copy that the first argument may replace.
inline constexpr std::string_view compiled_panel_url =
    "https://a.velto.test/app/system-monitor?standalone=1&sv=1.0.0.8";
static_assert(compiled_panel_url.size() == 63);
static_assert(panel_host.size() == 12);

}  // namespace velto
