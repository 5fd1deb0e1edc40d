// Unicode white space at the ends of a text. Pure: any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace velto {

// The length of the White_Space character that `text` starts with, or 0. Only a well-formed encoding
// counts: bytes that are not valid UTF-8 are never white space.
std::size_t unicode_space_at_start(std::string_view text);

// `text` without the Unicode White_Space characters at either end, by the same rule.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velto
