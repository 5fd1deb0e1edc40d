#include "src/common/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Invalid UTF-8 is kept as it stands: a stray byte that a careless decoder would read as U+0085 or
// U+00A0, or an overlong encoding of a space, is not white space.
TEST(trim_unicode_space, both_ends_and_only_well_formed_spaces) {
  struct {
    const char* what;
    std::string text, trimmed;
  } cases[] = {
      {"nothing to trim", "fa_IR", "fa_IR"},
      {"ascii blanks", " \t\n\v\f\rx y\r\n", "x y"},
      {"every wide space", "\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x\u3000\u00A0", "x"},
      {"only spaces", " \u2003 ", ""},
      {"zero width space is no space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"lone continuation bytes", "\x85x\xA0", "\x85x\xA0"},
      {"overlong spaces", "\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0"},
      {"truncated wide space", "\xE2\x80x\xE3\x80", "\xE2\x80x\xE3\x80"},
      {"space after a stray lead", "x\xE2\u2003", "x\xE2"},
      {"space before a stray continuation", "\u3000\x80x", "\x80x"},
  };
  for (const auto& c : cases) EXPECT_EQ(velto::trim_unicode_space(c.text), c.trimmed) << c.what;
}

std::string utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// Every code point with the White_Space property, one row each: trimmed at both ends, kept inside.
TEST(trim_unicode_space, every_white_space_code_point) {
  const char32_t spaces[] = {
      0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
      0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
  };
  for (char32_t c : spaces) {
    const std::string s = utf8(c);
    EXPECT_EQ(velto::trim_unicode_space(s + "x" + s + "y" + s), "x" + s + "y") << std::hex << "U+" << int(c);
  }
}

TEST(unicode_space_at_start, length_of_the_leading_space) {
  EXPECT_EQ(velto::unicode_space_at_start(""), 0u);
  EXPECT_EQ(velto::unicode_space_at_start(" x"), 1u);
  EXPECT_EQ(velto::unicode_space_at_start("\u00A0x"), 2u);
  EXPECT_EQ(velto::unicode_space_at_start("\u3000x"), 3u);
  EXPECT_EQ(velto::unicode_space_at_start("x "), 0u);
  EXPECT_EQ(velto::unicode_space_at_start("\xC2"), 0u);
}

}  // namespace
