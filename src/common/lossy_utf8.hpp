// The one decoder that every system text passes through before it reaches a reply. Pure: any thread.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD (the Unicode-recommended
// practice, so a truncated multi-byte sequence costs one replacement, not one per byte).
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

}  // namespace velto
