// Call bodies: limits judged on the bytes before any value is built, and what the command then gets.
#include "framework/body.hpp"

#include <gtest/gtest.h>

#include "framework/errors.hpp"

namespace {

using nlohmann::json;

fw::raw_bytes bytes_of(std::string_view text) {
  return fw::raw_bytes(text.begin(), text.end());
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(json_depth, counts_brackets_outside_strings) {
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"1", 0},         {"{}", 1}, {R"({"a":[{"b":[]}]})", 4}, {R"(["[[[[", "\"[[[", {"k\\":"}])", 2},
      {"]]]][", 1},  // stray closers do not hide a later opener
      {nested(64), 64},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::json_depth(c.text, 64), c.depth) << c.text;
  // Counting stops just past the limit, however deep the text goes.
  EXPECT_EQ(fw::json_depth(nested(200000), 64), 65u);
}

TEST(decode_body, refuses_oversized_and_deep_bodies_before_parsing) {
  const std::string too_large = fw::errors::body_too_large("x", fw::max_body_bytes);
  const std::string too_deep = fw::errors::body_too_deep("x", fw::max_body_depth);
  EXPECT_EQ(too_large, "command x refused: its body is larger than 8 MiB");
  EXPECT_EQ(too_deep, "command x refused: its body is nested deeper than 64 levels");

  const std::string deep_payload = R"({"event":"x","payload":)" + nested(200000) + "}";
  const struct {
    std::string name;
    fw::raw_bytes body;
    bool octet;
    std::string error;
  } refused[] = {
      {"200,000 levels", bytes_of(deep_payload), false, too_deep},
      {"65 levels", bytes_of(nested(65)), false, too_deep},
      {"9 MiB", fw::raw_bytes(9 * 1024 * 1024, ' '), false, too_large},
      {"9 MiB of raw bytes", fw::raw_bytes(9 * 1024 * 1024, 0), true, too_large},
  };
  for (const auto& c : refused) {
    auto got = fw::decode_body("x", c.octet, c.body);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
}

TEST(decode_body, well_formed_bodies_pass_as_before) {
  // A store chunk: 2 MiB of data in base64 inside a JSON object.
  const std::string chunk = R"({"index":0,"data":")" + std::string(2 * 1024 * 1024 / 3 * 4, 'Q') + R"("})";
  auto parsed = fw::decode_body("x", false, bytes_of(chunk));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(std::get<json>(*parsed)["data"].get_ref<const std::string&>().size(), 2 * 1024 * 1024 / 3 * 4);

  EXPECT_EQ(std::get<json>(*fw::decode_body("x", false, bytes_of(nested(64)))).dump(), nested(64));
  EXPECT_EQ(std::get<json>(*fw::decode_body("x", false, {})), json::object());
  // Raw bytes are no JSON text: brackets in them are data.
  EXPECT_EQ(std::get<fw::raw_bytes>(*fw::decode_body("x", true, bytes_of(nested(100)))),
            bytes_of(nested(100)));
  // What is not one JSON text reaches the command as bytes, which argument readers refuse.
  for (std::string_view text : {R"({"a":1} trailing)", "{\"a\":\"\xff\"}", "{"}) {
    auto got = fw::decode_body("x", false, bytes_of(text));
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(std::get<fw::raw_bytes>(*got), bytes_of(text)) << text;
  }
}

}  // namespace
