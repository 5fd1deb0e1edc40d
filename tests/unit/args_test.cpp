/*
 * Runs the readers for command arguments through one table of bodies and expected results. Each
 * reader is wrapped to a common function type that fixes the command "cmd" and the key "k", and
 * `flatten` turns its typed answer into JSON or passes its error on. Expected errors are built
 * with the `fw::errors` helpers, so the table checks which error is chosen, while the last test
 * spells out the wording in full.
 */
#include "framework/args.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/errors.hpp"

namespace {

using nlohmann::json;
namespace args = fw::args;

// Every reader's answer as JSON, so one table covers them all: a none is null, a list an array.
using outcome = std::expected<json, std::string>;
using reader = outcome (*)(const args::body&);

// Plain values go through here and optional ones through the more specialised overload below. The
// parentheses matter, since braces would make the JSON library build a one-element array.
template <class T>
json as_json(const T& value) {
  return json(value);
}
template <class T>
json as_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}
template <class T>
outcome flatten(const args::read<T>& read) {
  // The error text is handed on unchanged, so the table compares exactly what the reader reported.
  if (!read) return std::unexpected(read.error());
  return as_json(*read);
}

// Lambdas without captures convert to the plain function pointer `reader`, which lets readers of
// different result types share one table column.
constexpr reader text = [](const args::body& b) { return flatten(args::text("cmd", b, "k")); };
constexpr reader opt_text = [](const args::body& b) { return flatten(args::opt_text("cmd", b, "k")); };
constexpr reader text_list = [](const args::body& b) { return flatten(args::text_list("cmd", b, "k")); };
constexpr reader u32 = [](const args::body& b) { return flatten(args::u32("cmd", b, "k")); };
constexpr reader u16 = [](const args::body& b) { return flatten(args::u16("cmd", b, "k")); };
constexpr reader opt_u16 = [](const args::body& b) { return flatten(args::opt_u16("cmd", b, "k")); };
constexpr reader opt_u64 = [](const args::body& b) { return flatten(args::opt_u64("cmd", b, "k")); };
constexpr reader opt_number = [](const args::body& b) { return flatten(args::opt_number("cmd", b, "k")); };
constexpr reader opt_bool = [](const args::body& b) { return flatten(args::opt_bool("cmd", b, "k")); };

// Malformed text makes the parser throw, so a typing slip in a row ends the test at once and does
// not pass for a reader's error.
args::body page(const char* json_text) {
  return json::parse(json_text);
}
// A body that is bytes and not JSON. The optional readers have to report the wrong payload for it
// as well, not treat the key as absent.
const args::body raw = fw::raw_bytes{0x7b, 0x7d};

// Takes its argument as JSON, so a row can give a number, nullptr for none, or a braced list of
// strings for an array. An empty list is written `json::array()`, because empty braces would give
// null.
outcome value(json v) {
  return v;
}
const outcome missing = std::unexpected(fw::errors::missing_key("cmd", "k"));
const outcome wrong_payload = std::unexpected(fw::errors::wrong_payload("cmd", "k"));
// The description has two forms in the table: "invalid type" for the wrong kind of value, and
// "invalid value" for an integer that is out of range.
outcome invalid(const char* description) {
  return std::unexpected(fw::errors::invalid_args("cmd", "k", description));
}

struct arg_case {
  const char* what;
  reader read;
  args::body body;
  outcome expected;
};

// An absent key is an error for the required readers, none for the optional ones and false for
// `opt_bool`. A null counts as absent for the optional readers only; the required ones report it
// as a wrong type. An array, string or null as the body acts like an object without the key, so
// even ["k"] gives "missing".
TEST(args, readers_follow_the_kinds_table) {
  // Ranges are tested on both sides: 4294967295 fits u32 and 4294967296 does not, likewise 65535
  // and 65536 for u16. 5.0 is refused as a float although it is whole. 18446744073709551616 is
  // past u64, so the parser has already made it a float, and the error names that type. The rows
  // built in code matter because the library stores 7 as a signed integer there but as unsigned
  // when parsed, and a reader has to take both.
  const arg_case cases[] = {
      {"text", text, page(R"({"k": "a b", "other": 1})"), value("a b")},
      {"empty text", text, page(R"({"k": ""})"), value("")},
      {"text missing", text, page("{}"), missing},
      {"text null", text, page(R"({"k": null})"), invalid("invalid type: null, expected a string")},
      {"text as number", text, page(R"({"k": 5})"), invalid("invalid type: integer `5`, expected a string")},
      {"text as list", text, page(R"({"k": ["a"]})"), invalid("invalid type: sequence, expected a string")},
      {"text from an array body", text, page(R"(["k"])"), missing},
      {"text from a string body", text, page(R"("k")"), missing},
      {"text from a null body", text, page("null"), missing},
      {"text from raw bytes", text, raw, wrong_payload},

      {"optional text", opt_text, page(R"({"k": "x"})"), value("x")},
      {"optional text missing", opt_text, page("{}"), value(nullptr)},
      {"optional text null", opt_text, page(R"({"k": null})"), value(nullptr)},
      {"optional text as boolean", opt_text, page(R"({"k": true})"),
       invalid("invalid type: boolean `true`, expected a string")},
      {"optional text from an array body", opt_text, page("[1]"), value(nullptr)},
      {"optional text from raw bytes", opt_text, raw, wrong_payload},

      {"list", text_list, page(R"({"k": ["a", "b"]})"), value({"a", "b"})},
      {"empty list", text_list, page(R"({"k": []})"), value(json::array())},
      {"list missing", text_list, page("{}"), missing},
      {"list null", text_list, page(R"({"k": null})"),
       invalid("invalid type: null, expected a sequence of strings")},
      {"list as text", text_list, page(R"({"k": "a"})"),
       invalid("invalid type: string \"a\", expected a sequence of strings")},
      {"list with a number", text_list, page(R"({"k": ["a", 1]})"),
       invalid("invalid type: integer `1`, expected a string")},
      {"list from raw bytes", text_list, raw, wrong_payload},

      {"u32 zero", u32, page(R"({"k": 0})"), value(0)},
      {"u32 largest", u32, page(R"({"k": 4294967295})"), value(4294967295u)},
      {"u32 one too large", u32, page(R"({"k": 4294967296})"),
       invalid("invalid value: integer `4294967296`, expected u32")},
      {"u32 negative", u32, page(R"({"k": -1})"), invalid("invalid value: integer `-1`, expected u32")},
      {"u32 whole float", u32, page(R"({"k": 5.0})"),
       invalid("invalid type: floating point `5.0`, expected u32")},
      {"u32 as digits", u32, page(R"({"k": "5"})"), invalid("invalid type: string \"5\", expected u32")},
      {"u32 as boolean", u32, page(R"({"k": true})"), invalid("invalid type: boolean `true`, expected u32")},
      {"u32 null", u32, page(R"({"k": null})"), invalid("invalid type: null, expected u32")},
      {"u32 missing", u32, page("{}"), missing},
      {"u32 from an array body", u32, page("[5]"), missing},
      {"u32 from raw bytes", u32, raw, wrong_payload},
      {"u32 built as a signed integer", u32, json{{"k", 7}}, value(7)},
      {"u32 built as a negative integer", u32, json{{"k", -7}},
       invalid("invalid value: integer `-7`, expected u32")},

      {"u16 largest", u16, page(R"({"k": 65535})"), value(65535)},
      {"u16 one too large", u16, page(R"({"k": 65536})"),
       invalid("invalid value: integer `65536`, expected u16")},
      {"u16 missing", u16, page("{}"), missing},
      {"u16 null", u16, page(R"({"k": null})"), invalid("invalid type: null, expected u16")},

      {"optional u16", opt_u16, page(R"({"k": 7})"), value(7)},
      {"optional u16 missing", opt_u16, page("{}"), value(nullptr)},
      {"optional u16 null", opt_u16, page(R"({"k": null})"), value(nullptr)},
      {"optional u16 too large", opt_u16, page(R"({"k": 65536})"),
       invalid("invalid value: integer `65536`, expected u16")},
      {"optional u16 as digits", opt_u16, page(R"({"k": "7"})"),
       invalid("invalid type: string \"7\", expected u16")},
      {"optional u16 from raw bytes", opt_u16, raw, wrong_payload},

      {"optional u64 largest", opt_u64, page(R"({"k": 18446744073709551615})"), value(18446744073709551615u)},
      {"optional u64 beyond the range, read as a float", opt_u64, page(R"({"k": 18446744073709551616})"),
       invalid("invalid type: floating point `1.8446744073709552e+19`, expected u64")},
      {"optional u64 negative", opt_u64, page(R"({"k": -1})"),
       invalid("invalid value: integer `-1`, expected u64")},
      {"optional u64 fraction", opt_u64, page(R"({"k": 1.5})"),
       invalid("invalid type: floating point `1.5`, expected u64")},
      {"optional u64 missing", opt_u64, page("{}"), value(nullptr)},

      {"optional number integer", opt_number, page(R"({"k": 3})"), value(3.0)},
      {"optional number fraction", opt_number, page(R"({"k": -0.25})"), value(-0.25)},
      {"optional number missing", opt_number, page("{}"), value(nullptr)},
      {"optional number null", opt_number, page(R"({"k": null})"), value(nullptr)},
      {"optional number as text", opt_number, page(R"({"k": "1"})"),
       invalid("invalid type: string \"1\", expected a number")},
      {"optional number from raw bytes", opt_number, raw, wrong_payload},

      {"optional boolean true", opt_bool, page(R"({"k": true})"), value(true)},
      {"optional boolean false", opt_bool, page(R"({"k": false})"), value(false)},
      {"optional boolean missing", opt_bool, page("{}"), value(false)},
      {"optional boolean null", opt_bool, page(R"({"k": null})"), value(false)},
      {"optional boolean from an array body", opt_bool, page("[true]"), value(false)},
      {"optional boolean as 1", opt_bool, page(R"({"k": 1})"),
       invalid("invalid type: integer `1`, expected a boolean")},
      {"optional boolean as text", opt_bool, page(R"({"k": "true"})"),
       invalid("invalid type: string \"true\", expected a boolean")},
      {"optional boolean from raw bytes", opt_bool, raw, wrong_payload},
  };
  for (const auto& c : cases) {
    outcome got = c.read(c.body);
    if (c.expected) {
      // The message after the assertion is only evaluated when it fails, so `error()` is not
      // called on a successful result. The stop also protects the dereference that follows.
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      // Signed and unsigned integers of equal value compare equal here, so `value(0)` matches what
      // a u32 reader returns.
      EXPECT_EQ(*got, *c.expected) << c.what;
      // 5 and 5.0 compare equal as JSON; whether it is a float must match too.
      EXPECT_EQ(got->is_number_float(), c.expected->is_number_float()) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what << ": got " << got->dump();
      // The whole text is compared, so the received value and the expected kind both have to be
      // right.
      EXPECT_EQ(got.error(), c.expected.error()) << c.what;
    }
  }
}

// Here the messages are written out, with a real command and key in place of the fixed "cmd" and
// "k". That would catch two names swapped, or a change of wording in the helpers that the table,
// using the same helpers, would follow unnoticed.
TEST(args, errors_name_the_command_and_the_key) {
  auto got = args::u32("sysmon_kill", page(R"({"pid": "5"})"), "pid");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `pid` for command `sysmon_kill`: invalid type: string \"5\", expected u32");
  // An empty object takes the other path: the key is missing, so no value is described and only
  // the command and the key are named.
  got = args::u32("sysmon_kill", page("{}"), "pid");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "command sysmon_kill missing required key pid");
}

}  // namespace
