#include "src/common/unicode_space.hpp"

#include <array>

namespace velto {

namespace {

// The code points with the White_Space property above ASCII, UTF-8 encoded. Matching whole encodings
// is enough: each begins with a byte that no other character's encoding continues with, so one found
// at either end stands on a character boundary.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool is_ascii_space(char c) {
  return (c >= '\t' && c <= '\r') || c == ' ';
}

std::size_t unicode_space_at_end(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  if (static_cast<unsigned char>(text.back()) < 0x80) return 0;
  for (std::string_view space : wide_spaces)
    if (text.ends_with(space)) return space.size();
  return 0;
}

}  // namespace

std::size_t unicode_space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0xC2 || lead > 0xE3) return 0;
  for (std::string_view space : wide_spaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = unicode_space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = unicode_space_at_end(text)) text.remove_suffix(n);
  return text;
}

}  // namespace velto
