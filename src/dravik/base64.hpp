// The decoder for the base64 chunks that pages stream downloads in. Pure: safe on any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::dravik {

// Standard alphabet. Tab, line feed, carriage return and space are skipped; the first "=" ends the data
// (whatever follows is ignored); bits left over at the end are dropped, so padding is optional. Any
// other character fails the whole chunk with "bad base64". Written by hand because GLib's decoder skips
// characters it does not know, which would let a corrupted chunk through.
std::expected<std::string, std::string> decode_base64_chunk(std::string_view data);

inline constexpr const char* bad_base64 = "bad base64";

}  // namespace velto::dravik
