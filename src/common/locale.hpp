// Locale helpers shared by every desktop app of the platform. Pure: any thread.
#pragma once

#include <string_view>

namespace velto {

// True when the language part of a locale or language text is one of the Persian codes.
bool is_persian_locale(std::string_view text);

}  // namespace velto
