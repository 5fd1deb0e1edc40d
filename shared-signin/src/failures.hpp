// How the shared sign-in fails: the kinds of a platform call's failure, and the fixed reason words that
// callers report on their log lines and replies. No underlying error text ever reaches a user.
#pragma once

#include <string_view>

namespace velto::signin {

enum class platform_error {
  refused,      // status 401 or 403
  unavailable,  // no answer, a time-out, a request that cannot be built, or another status outside 2xx
  bad_reply,    // a 2xx whose body is not JSON or lacks a member the call needs
};

namespace reason {
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view no_vault = "no-vault";
inline constexpr std::string_view refused = "refused";
inline constexpr std::string_view unavailable = "unavailable";
inline constexpr std::string_view bad_reply = "bad-reply";
inline constexpr std::string_view offline = "offline";
inline constexpr std::string_view no_record = "no-record";
inline constexpr std::string_view bad_token = "bad-token";
inline constexpr std::string_view bad_ticket = "bad-ticket";
}  // namespace reason

// The word the sign-in commands report for a platform failure.
inline std::string_view reason_for(platform_error error) {
  switch (error) {
    case platform_error::refused:
      return reason::refused;
    case platform_error::unavailable:
      return reason::unavailable;
    case platform_error::bad_reply:
      return reason::bad_reply;
  }
  return reason::unavailable;
}

}  // namespace velto::signin
