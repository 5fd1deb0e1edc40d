// The one decoder that every system text passes through before it reaches a reply. Pure: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

// The bytes as UTF-8, each maximal invalid subsequence replaced by one U+FFFD (the Unicode-recommended
// practice, so a truncated multi-byte sequence costs one replacement, not one per byte).
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// Where a stream of bytes read so far may be cut so that no character is split: before a character
// that is right so far but whose last bytes have not come yet, when that is the only fault; else the
// whole length (an invalid sequence anywhere is not worth waiting for).
std::size_t complete_utf8_length(std::string_view bytes);

}  // namespace velto
