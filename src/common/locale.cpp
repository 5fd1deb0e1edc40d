#include "src/common/locale.hpp"

#include <algorithm>
#include <array>

#include "src/common/unicode_space.hpp"

namespace velto {

namespace {

constexpr std::array<std::string_view, 5> persian_codes = {"fa", "fas", "per", "pes", "prs"};

}  // namespace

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
