#include "shared-signin/src/locale.hpp"

#include <algorithm>
#include <array>

namespace velto {

namespace {

// Every code point with the Unicode White_Space property, UTF-8 encoded. Matching whole encoded
// sequences at the ends is enough: in valid UTF-8 a complete sequence can only start at a
// character boundary.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

constexpr std::array<std::string_view, 5> persian_codes = {"fa", "fas", "per", "pes", "prs"};

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : white_space) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

bool is_persian_locale(std::string_view text) {
  text = trim_unicode_space(text);
  std::string_view language = text.substr(0, text.find_first_of("-.@_"));
  // Longer than any code: no need to lower-case it.
  if (language.empty() || language.size() > 3) return false;
  char lower[3] = {};
  std::transform(language.begin(), language.end(), lower,
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::string_view candidate(lower, language.size());
  return std::ranges::find(persian_codes, candidate) != persian_codes.end();
}

}  // namespace velto
