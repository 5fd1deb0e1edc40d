// The title of the shell's windows, chosen from the locale environment.
#pragma once

#include <string>
#include <string_view>

namespace velto {

inline constexpr const char* english_title = "System Monitor";
inline constexpr const char* persian_title = "پایشگرِ سامانه";

// Reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG each time; keeps no state.
std::string window_title_for_locale();

// The locale the shell's own texts follow, read as the title is: LANGUAGE's first entry, else the first
// of LC_ALL, LC_MESSAGES and LANG that is set; empty for none or the C locale. A view into the
// environment: use it before the environment changes.
std::string_view text_locale();

}  // namespace velto
