// The shared sign-in record: who is signed in and the refresh token that keeps the session alive. Every
// desktop app of the platform reads and writes the same text, so its form is fixed to the byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;  // milliseconds since 1970, UTC
};

// The wall clock in milliseconds since 1970; 0 when it reads earlier.
std::int64_t now_ms();

// Every byte one of A-Z a-z 0-9 + - . / = _ ~ (an empty text passes).
bool is_token_text(std::string_view text);
// 1 to 64 bytes of A-Z a-z 0-9 _ -.
bool is_user_id(std::string_view text);
// 16 to 4096 bytes of token text.
bool is_refresh_token(std::string_view text);

// A record written now, or nothing when either text breaks its rule. Trims nothing.
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);

// Exactly {"v":1,"user_id":"…","refresh_token":"…","updated_at":n}: the other apps compare it whole.
std::string shared_record_to_json(const SharedRecord& record);

// The strict reader: an object with the known members in any order (others ignored), or an array of
// three or four values in member order. A known member given twice, a wrong type or text after the value
// make the text unreadable (nothing). The record's rules are not checked here.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

// What a stored text means: the record when it parses and keeps the rules (v 1, then the user id, then
// the token), else nothing. A damaged text is no record, so a sign-out can still remove it.
std::optional<SharedRecord> read_shared_record(std::string_view text);

}  // namespace velto::signin
