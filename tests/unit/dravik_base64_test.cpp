#include <gtest/gtest.h>

#include <string>

#include "src/dravik/base64.hpp"
#include "tests/unit/dravik_sandbox.hpp"

namespace {

using velto::dravik::decode_base64_chunk;

TEST(decode_base64_chunk, blanks_padding_and_leftover_bits) {
  struct row {
    std::string data;
    std::string bytes;
  };
  const row rows[] = {
      {"QUJD", "ABC"},
      {"QU JD\n", "ABC"},
      {"\tQ\rU\nJ D", "ABC"},
      {"QQ==QUJD", "A"},         // the first "=" ends the data
      {"QQ=*not base64*", "A"},  // whatever follows it is never looked at
      {"QQ", "A"},
      {"QUI", "AB"},
      {"Q", ""},
      {"", ""},
      {"=", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},
      {"QUJDRA==", "ABCD"},
      {"QUJD RA", "ABCD"},  // a blank between quads, then no padding
      {"Q UJDREVG", "ABCDEF"},
  };
  for (const row& r : rows) {
    auto got = decode_base64_chunk(r.data);
    ASSERT_TRUE(got) << r.data;
    EXPECT_EQ(*got, r.bytes) << r.data;
  }
}

TEST(decode_base64_chunk, any_other_character_fails_the_whole_chunk) {
  const std::string rows[] = {
      "QQ-_", "QUJD-", "-QUJD", "QU\vJD", "QUJD\xc3\xa9", std::string("QU\0JD", 5), "QUJD.QUJD"};
  for (const std::string& data : rows) {
    auto got = decode_base64_chunk(data);
    ASSERT_FALSE(got) << data;
    EXPECT_EQ(got.error(), "bad base64") << data;
  }
}

// The four-character fast path and the character-wise path must agree wherever blanks break the quads.
TEST(decode_base64_chunk, round_trips_every_byte_with_blanks_anywhere) {
  std::string bytes;
  for (int i = 0; i < 3 * 256 + 2; ++i) bytes += static_cast<char>(i * 7 % 256);
  const std::string text = velto::test::dravik_helpers::base64(bytes);
  for (std::size_t gap : {1u, 2u, 3u, 5u, 76u}) {
    std::string spaced;
    for (std::size_t i = 0; i < text.size(); ++i) {
      spaced += text[i];
      if (i % gap == gap - 1) spaced += "\r\n";
    }
    auto got = decode_base64_chunk(spaced);
    ASSERT_TRUE(got) << gap;
    EXPECT_EQ(*got, bytes) << gap;
  }
}

// Chunks come as one unbroken line, so the eight-character path runs to the very end, where its wide
// stores reach past the last byte: the decoder's buffer must have room behind (the sanitizers see it).
TEST(decode_base64_chunk, a_long_unbroken_chunk_decodes_whole) {
  for (std::size_t size : {3000u, 3001u, 3002u, 4500u}) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 131 % 251);
    const std::string text = velto::test::dravik_helpers::base64(bytes);
    ASSERT_GE(text.size(), 4000u);
    ASSERT_EQ(text.find_first_of(" \t\r\n"), std::string::npos);
    auto got = decode_base64_chunk(text);
    ASSERT_TRUE(got) << size;
    EXPECT_EQ(*got, bytes) << size;
    // Unpadded, the same bytes.
    auto bare = decode_base64_chunk(text.substr(0, text.find('=')));
    ASSERT_TRUE(bare) << size;
    EXPECT_EQ(*bare, bytes) << size;
  }
}

}  // namespace
