#include "src/main/init_scripts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tests/support/environment_guard.hpp"

namespace {

// Clears the locale variables for each case and puts them back afterwards.
class boot_language_test : public ::testing::Test {
 private:
  velto::test::environment_guard saved_{"LC_ALL", "LC_MESSAGES", "LANG"};
};

void set_or_unset(const char* name, std::optional<const char*> value) {
  if (value)
    setenv(name, *value, 1);
  else
    unsetenv(name);
}

struct locale_case {
  const char* what;
  std::optional<const char*> lc_all, lc_messages, lang;
  const char* expected;
};

TEST_F(boot_language_test, first_variable_with_a_two_byte_language_wins) {
  const auto none = std::nullopt;
  const locale_case cases[] = {
      {"nothing set", none, none, none, ""},
      {"C skipped, LANG", "C", none, "de_DE.UTF-8", "de"},
      {"POSIX skipped", "POSIX", "sv_SE", none, "sv"},
      {"empty value skipped", "", none, "it_IT", "it"},
      {"upper case, cut at -", "EN-us", none, "de_DE", "en"},
      {"cut at .", none, "pt.UTF-8", none, "pt"},
      {"cut at @", none, none, "sr@latin", "sr"},
      {"first separator counts", none, none, "nl.UTF-8_BE", "nl"},
      {"three letters skipped", "fas_IR", none, none, ""},
      {"three letters, then LANG", "fas_IR", none, "fr_FR.UTF-8", "fr"},
      {"LC_MESSAGES before LANG", none, "ja_JP", "ko_KR", "ja"},
      {"not UTF-8 skipped", "\xe9s", none, "es_ES", "es"},
      {"one letter skipped", "x", none, none, ""},
      // Unicode rules, not ASCII: the Kelvin sign is "k", Greek capitals have lower cases.
      {"Kelvin signs", "\u212a\u212a", none, none, "kk"},
      {"Greek omega", none, none, "\u03a9_GR", "\u03c9"},
      // The lower case of dotted capital I is two characters, so this is four bytes long.
      {"dotted capital I", "\u0130a", none, "nb_NO", "nb"},
  };
  for (const locale_case& c : cases) {
    set_or_unset("LC_ALL", c.lc_all);
    set_or_unset("LC_MESSAGES", c.lc_messages);
    set_or_unset("LANG", c.lang);
    EXPECT_EQ(velto::boot_language(), c.expected) << c.what;
  }
}

struct quote_case {
  std::string text;
  std::string expected;
};

TEST(quoted_literal, escapes_what_a_script_cannot_hold) {
  using namespace std::string_literals;
  const quote_case cases[] = {
      {"", R"("")"},
      {"de", R"("de")"},
      {"https://a.velto.test/app/system-monitor?standalone=1&sv=1.0.0.8",
       R"("https://a.velto.test/app/system-monitor?standalone=1&sv=1.0.0.8")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b\\)", R"("a\\b\\\\")"},
      {"it's", R"("it's")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {"a\0b"s, R"("a\0b")"},
      // "\01" would be an octal escape, so a NUL before a digit is spelled out.
      {"\0"s
       "1",
       R"("\u{0}1")"},
      {"\0"s, R"("\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\u0085", R"("\u{85}")"},
      {"a\u2028b\u2029c", R"("a\u{2028}b\u{2029}c")"},
      {"\u200b\ufeff\u00a0", R"("\u{200b}\u{feff}\u{a0}")"},
      {"پایشگرِ سامانه", R"("پایشگرِ سامانه")"},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const quote_case& c : cases) EXPECT_EQ(velto::quoted_literal(c.text), c.expected) << c.expected;
}

// Reads back the escapes quoted_literal writes; nothing when the text is not such a literal or holds
// a raw character that would break or change a script.
std::optional<std::u32string> read_literal(const std::string& literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::u32string out;
  std::size_t i = 1;
  while (i < literal.size() - 1) {
    auto byte = static_cast<unsigned char>(literal[i]);
    if (byte == '"') return std::nullopt;
    if (byte == '\\') {
      char e = literal[i + 1];
      i += 2;
      if (e == '"' || e == '\\') {
        out += static_cast<char32_t>(e);
      } else if (e == 't') {
        out += U'\t';
      } else if (e == 'r') {
        out += U'\r';
      } else if (e == 'n') {
        out += U'\n';
      } else if (e == '0') {
        out += U'\0';
      } else if (e == 'u' && literal[i] == '{') {
        std::size_t close = literal.find('}', i);
        if (close == std::string::npos) return std::nullopt;
        out += static_cast<char32_t>(std::stoul(literal.substr(i + 1, close - i - 1), nullptr, 16));
        i = close + 1;
      } else {
        return std::nullopt;
      }
      continue;
    }
    int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7f >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(literal[i + k]) & 0x3f);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029) return std::nullopt;
    out += c;
    i += length;
  }
  return out;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

TEST(quoted_literal, every_character_reads_back_unchanged) {
  // Each character is followed by a digit, so the NUL case before digits is covered too.
  std::string text;
  std::u32string expected;
  for (char32_t c = 0; c <= 0x10ffff; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    text += utf8(c) + "7";
    expected += c;
    expected += U'7';
  }
  std::optional<std::u32string> back = read_literal(velto::quoted_literal(text));
  ASSERT_TRUE(back.has_value());
  if (*back == expected) return;
  std::size_t i = 0;
  while (i < back->size() && i < expected.size() && (*back)[i] == expected[i]) ++i;
  FAIL() << "first difference at character " << i / 2 << " of the text";
}

TEST(init_scripts, splash_script_sets_the_language) {
  EXPECT_EQ(velto::splash_script("de"), R"(window.__VL_LANG="de";)");
  EXPECT_EQ(velto::splash_script(""), R"(window.__VL_LANG="";)");
}

TEST(init_scripts, main_script_sets_both_globals_then_the_bridge) {
  const std::string bridge = "(function () {\n  window.__bridge = 1;\n})();\n";
  EXPECT_EQ(velto::main_script("https://a.velto.test/app/x?q=\"1\"", "fa", bridge),
            "window.__VL_PANEL_URL=\"https://a.velto.test/app/x?q=\\\"1\\\"\";\n"
            "window.__VL_BOOT_LANG=\"fa\";\n" +
                bridge);
  EXPECT_EQ(velto::main_script("https://a.velto.test/", "", ""),
            "window.__VL_PANEL_URL=\"https://a.velto.test/\";\nwindow.__VL_BOOT_LANG=\"\";\n");
}

}  // namespace
