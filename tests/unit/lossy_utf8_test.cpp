#include "src/common/lossy_utf8.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* fffd = "\xEF\xBF\xBD";

std::string r(int n) {
  std::string out;
  while (n-- > 0) out += fffd;
  return out;
}

// One replacement per maximal invalid subsequence: a truncated sequence is one, a byte that can
// never start or continue one is one each.
TEST(lossy_utf8, replaces_each_maximal_invalid_subsequence_once) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xF1\x80\x80"
       "b",
       "a" + r(1) + "b"},  // truncated four-byte sequence
      {"\xE1\x80\xC2"
       "b",
       r(2) + "b"},                // two truncated sequences
      {"\x80\xBF", r(2)},          // lone continuation bytes
      {"\xC0\xAF", r(2)},          // overlong: C0 never starts one
      {"\xE0\x80\xAF", r(3)},      // overlong three-byte form
      {"\xED\xA0\x80", r(3)},      // a surrogate
      {"\xF4\x90\x80\x80", r(4)},  // above U+10FFFF
      {"\xF5\xFF", r(2)},
      {"end\xE2\x82", "end" + r(1)},  // cut off at the end
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(velto::lossy_utf8(in), out) << testing::PrintToString(in);
    EXPECT_EQ(velto::is_utf8(in), in == out) << testing::PrintToString(in);
  }
}

// ASCII is skipped eight bytes at a time: a character or a fault must be found wherever it falls in a
// word, and the ASCII on both sides must come through whole.
TEST(lossy_utf8, finds_what_follows_ascii_at_every_offset) {
  const std::pair<std::string, std::string> inner[] = {
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", r(1)},
      {"\xE2\x82"
       "b",
       r(1) + "b"},
      {"\xFF" + std::string(20, 'x') + "\x80", r(1) + std::string(20, 'x') + r(1)},
  };
  for (std::size_t before = 0; before <= 17; ++before) {
    const std::string head(before, 'a');
    for (std::size_t after : {0, 1, 8, 13}) {
      const std::string tail(after, 'z');
      for (const auto& [in, out] : inner) {
        EXPECT_EQ(velto::lossy_utf8(head + in + tail), head + out + tail) << before << " " << after;
        EXPECT_EQ(velto::is_utf8(head + in + tail), in == out) << before << " " << after;
      }
    }
    // A character cut off by the end is found behind any run of ASCII; a whole one holds nothing back.
    EXPECT_EQ(velto::complete_utf8_length(head + "\xF0\x9F\x98"), before);
    EXPECT_EQ(velto::complete_utf8_length(head + "\xC3\xA9" + head), 2 * before + 2);
    EXPECT_EQ(velto::complete_utf8_length(head + "\xFF" + head + "\xE2"), 2 * before + 2);
  }
}

}  // namespace
