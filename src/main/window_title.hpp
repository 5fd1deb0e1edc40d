// The title of the shell's windows, chosen from the locale environment.
#pragma once

#include <string>

namespace velto {

inline constexpr const char* english_title = "System Monitor";
inline constexpr const char* persian_title = "پایشگرِ سامانه";

// Reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG each time; keeps no state.
std::string window_title_for_locale();

}  // namespace velto
