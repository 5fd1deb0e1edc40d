/*
 * Checks the stored sign-in record from creation to reading back: the limits on user id and token,
 * the exact JSON written, and which stored texts load. Creation and reading apply the same rules,
 * so a record made by one must pass the other unchanged. Most tests walk a table with EXPECT, so
 * one bad row is reported and the rest still run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared-signin/src/record.hpp"

namespace velto::signin {
namespace {

// Exactly 16 bytes, the shortest token accepted: 15 is refused below. Rows that use it can fail
// only for their user id or their JSON shape.
const std::string token16 = "abcdefghijklmnop";

TEST(SharedRecord, NewRecordKeepsTheRulesOfBothTexts) {
  // The rows sit on both sides of each limit: a user id of 1 to 64 characters, a token of 16 to
  // 4096. The token with a space is 17 bytes long, so its length passes and the space alone gets
  // it refused.
  struct row {
    std::string user_id, token;
    bool accepted;
  } rows[] = {
      {std::string(64, 'u'), token16, true},
      {std::string(65, 'u'), token16, false},
      {"", token16, false},
      {"a.b", token16, false},
      {"A-z_09", token16, true},
      {"user", std::string(15, 't'), false},
      {"user", std::string(4096, 't'), true},
      {"user", std::string(4097, 't'), false},
      {"user", "abcdefgh ijklmnop", false},
      {"user", "Az09+-./=_~Az09+-./=_~", true},
      {"user", "abcdefghijklmnop\xc3\xa9", false},
      {" user", token16, false},  // trims nothing
  };
  for (const auto& r : rows) {
    auto made = new_shared_record(r.user_id, r.token);
    // Prints the token's length, as the token itself can run to 4097 characters.
    EXPECT_EQ(made.has_value(), r.accepted) << r.user_id << " / " << r.token.size();
    if (made) {
      EXPECT_EQ(made->v, 1);
      EXPECT_EQ(made->user_id, r.user_id);
      EXPECT_EQ(made->refresh_token, r.token);
      // A time in seconds, about 1.7 billion, would fail here.
      EXPECT_GT(made->updated_at, 1'600'000'000'000);
    }
  }
}

TEST(SharedRecord, TokenTextIsTestedPerByte) {
  EXPECT_TRUE(is_token_text("ABCxyz019+-./=_~"));
  // The NUL needs an explicit length: built from a plain literal, the string would end before it
  // and be empty.
  for (std::string bad :
       std::initializer_list<std::string>{" ", "\t", "a b", "\xd8\xa7", "!", "%", "\n", std::string(1, '\0')})
    EXPECT_FALSE(is_token_text(bad)) << bad;
}

TEST(SharedRecord, WriterGivesTheExactText) {
  // Filled in directly, past the checks of new_shared_record, so the writer is tested alone and a
  // negative time is written as it stands.
  SharedRecord record{1, "u-1", token16, -42};
  EXPECT_EQ(shared_record_to_json(record),
            R"({"v":1,"user_id":"u-1","refresh_token":"abcdefghijklmnop","updated_at":-42})");
  // Never in a valid record, but the text stays JSON all the same.
  SharedRecord odd{1, "a\"b\\c\n", token16, 0};
  EXPECT_EQ(shared_record_to_json(odd),
            R"({"v":1,"user_id":"a\"b\\c\u000a","refresh_token":"abcdefghijklmnop","updated_at":0})");
}

TEST(SharedRecord, WrittenRecordReadsBackTheSame) {
  auto made = new_shared_record("user_7", "Az09+-./=_~Az09+-./=_~");
  ASSERT_TRUE(made);
  auto back = read_shared_record(shared_record_to_json(*made));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->v, made->v);
  EXPECT_EQ(back->user_id, made->user_id);
  EXPECT_EQ(back->refresh_token, made->refresh_token);
  EXPECT_EQ(back->updated_at, made->updated_at);
}

TEST(SharedRecord, StoredTextsAndWhatTheyLoadAs) {
  // The token with its JSON quotes, ready to be spliced between the raw strings.
  const std::string t = "\"" + token16 + "\"";
  // An object may come in any key order and with unknown keys, while an array goes by position:
  // version, user id, token, then an optional time. A missing time loads as 0, but a null,
  // fractional or overflowing one refuses the whole record.
  struct row {
    std::string text;
    std::optional<std::int64_t> updated_at;  // nothing: loads as no record
  } rows[] = {
      {R"({"user_id":"u","refresh_token":)" + t + R"(,"v":1})", 0},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":5,"other":[1,{"v":2}]})", 5},
      {R"( {"v":1,"user_id":"u","refresh_token":)" + t + "}\n\t ", 0},
      {R"([1,"u",)" + t + "]", 0},
      {R"([1,"u",)" + t + ",-9223372036854775808]", INT64_MIN},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775807})", INT64_MAX},
      {R"([1,"u",)" + t + ",7,8]", std::nullopt},
      {R"([1,{"x":1},"u",)" + t + "]", std::nullopt},  // a nested element takes the user id's place
      {R"([1,"u",[)" + t + "]]", std::nullopt},
      {R"([1,"u"])", std::nullopt},
      {R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":256,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":-1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})",
       std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":null})", std::nullopt},
      {R"({"v":1,"user_id":7,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":{"id":"u"},"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "} x", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":)" + t + "}{}", std::nullopt},
      {R"({"v":1,"user_id":"a.b","refresh_token":)" + t + "}", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt},
      {"not json at all", std::nullopt},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"\"text\"", std::nullopt},
  };
  for (const auto& r : rows) {
    auto record = read_shared_record(r.text);
    EXPECT_EQ(record.has_value(), r.updated_at.has_value()) << r.text;
    // A failed EXPECT does not end the loop, so both optionals are tested before either is read.
    if (record && r.updated_at) {
      EXPECT_EQ(record->user_id, "u");
      EXPECT_EQ(record->updated_at, *r.updated_at) << r.text;
    }
  }
}

TEST(SharedRecord, ClockIsInMilliseconds) {
  auto before = now_ms();
  EXPECT_GT(before, 1'600'000'000'000);
  EXPECT_LT(before, 100'000'000'000'000);
  // Equality is allowed because both calls can fall within the same millisecond.
  EXPECT_GE(now_ms(), before);
}

}  // namespace
}  // namespace velto::signin
