// The initialisation scripts of the shell's windows and the values they carry.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// The first of LC_ALL, LC_MESSAGES and LANG whose language part, lower-cased, is exactly two bytes;
// "" when none is. Reads the environment each time.
std::string boot_language();

// `text` as a double-quoted JavaScript string literal.
std::string quoted_literal(std::string_view text);

// "window.__VL_LANG=<lang>;"
std::string splash_script(std::string_view boot_lang);
// The two globals of the main window, then `bridge` unchanged.
std::string main_script(std::string_view panel_url, std::string_view boot_lang, std::string_view bridge);

}  // namespace velto
