// Locale helpers shared by every desktop app of the platform.
#pragma once

#include <string_view>

namespace velto {

// True when the language part of a locale or language text is one of the Persian codes.
bool is_persian_locale(std::string_view text);

// `text` without the Unicode White_Space characters at either end. Bytes that are not valid
// UTF-8 are never taken for white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velto
