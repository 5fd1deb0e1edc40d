// The texts the sign-in builds for the platform's web pages.
#pragma once

#include <string>
#include <string_view>

namespace velto::signin {

// "https://" + the panel host: every platform call goes there.
std::string platform_base(std::string_view panel_host);

// Keeps A-Z a-z 0-9 - . _ ~; every other byte becomes %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// A path on the platform's own host: whatever stands before the first "/", "?" or "#" (after any
// "scheme://") is taken for a host and dropped; "/" when nothing is left.
std::string normalize_next_path(std::string_view text);

// The page of the panel host that turns a ticket into a web session and then shows `next`.
std::string session_handoff_url(std::string_view panel_host, std::string_view ticket, std::string_view next);

}  // namespace velto::signin
