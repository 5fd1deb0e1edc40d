/*
 * Turns one member of a call's JSON body into a checked C++ value or an error string. Each public
 * reader hands a small conversion lambda to required or optional, which find the member, settle
 * what a missing or null one means, and only then run the lambda. The lambda tests the JSON kind
 * before it converts; a refusal goes through invalid_type or invalid_value, which put describe's
 * wording into the error. No state is kept between calls.
 */
#include "framework/args.hpp"

#include <fmt/format.h>

#include <limits>

#include "framework/errors.hpp"

namespace fw::args {

namespace {

using nlohmann::json;

// The member, or null when the body has none of that name; a raw payload has no members to read.
read<const json*> member(std::string_view command, const body& from, std::string_view key) {
  const json* object = std::get_if<json>(&from);
  // A raw payload is an error for the optional readers too, so it is not mistaken for an absent
  // argument.
  if (object == nullptr) return std::unexpected(errors::wrong_payload(command, key));
  // JSON that is not an object, such as [1] or a bare null, counts as having no members: required
  // readers then report a missing key and optional ones give none.
  if (!object->is_object()) return nullptr;
  auto found = object->find(key);
  // The pointer leads into the caller's body and holds only while that body lives; the readers
  // copy the value out before they return.
  return found == object->end() ? nullptr : &*found;
}

// How the fault descriptions name a value: its JSON kind, and the value itself where it is short.
std::string describe(const json& value) {
  // With the replace handler, dump substitutes invalid UTF-8 instead of throwing, so a malformed
  // string still yields an error text.
  auto shown = [&] { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", shown());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", shown());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", shown());
    case json::value_t::string:
      // No backticks here, because dump already puts the string in double quotes.
      return fmt::format("string {}", shown());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// For a value of the wrong JSON kind: true read as text gives the detail "invalid type: boolean
// `true`, expected a string".
std::string invalid_type(std::string_view command, std::string_view key, const json& value,
                         std::string_view expected) {
  return errors::invalid_args(command, key,
                              fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

// For an integer outside the target's range: 70000 read as u16 gives the detail "invalid value:
// integer `70000`, expected u16".
std::string invalid_value(std::string_view command, std::string_view key, const json& value,
                          std::string_view expected) {
  return errors::invalid_args(command, key,
                              fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

// Only JSON integers count: nlohmann would turn 5.0, "5" or -1 into an unsigned without a word.
template <class T>
read<T> unsigned_value(std::string_view command, std::string_view key, const json& value,
                       std::string_view expected) {
  // This test has to come first, because is_number_integer is true for unsigned numbers as well:
  // 2^63 fetched as int64_t would turn negative and be refused even as a u64.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<T>::max()) return static_cast<T>(number);
    return std::unexpected(invalid_value(command, key, value, expected));
  }
  // Negative numbers land here, as do non-negative ones stored as signed. The sign is tested
  // before the cast, which would turn -1 into the largest uint64_t.
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max())
      return static_cast<T>(number);
    return std::unexpected(invalid_value(command, key, value, expected));
  }
  return std::unexpected(invalid_type(command, key, value, expected));
}

read<std::string> string_value(std::string_view command, std::string_view key, const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(invalid_type(command, key, value, "a string"));
}

// Shared shape of the optional kinds: none for missing or null, else the required reader's answer.
template <class T, class F>
read<std::optional<T>> optional(std::string_view command, const body& from, std::string_view key, F&& get) {
  auto found = member(command, from, key);
  if (!found) return std::unexpected(found.error());
  // Two forms of none: a null pointer is an absent member, is_null a written null. The pointer
  // test stands first because it guards the dereference.
  if (*found == nullptr || (*found)->is_null()) return std::nullopt;
  auto value = get(**found);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// Shared shape of the required kinds: a missing member is its own error, null goes to the reader.
template <class F>
auto required(std::string_view command, const body& from, std::string_view key, F&& get)
    -> decltype(get(std::declval<const json&>())) {
  auto found = member(command, from, key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr) return std::unexpected(errors::missing_key(command, key));
  return get(**found);
}

}  // namespace

read<std::string> text(std::string_view command, const body& from, std::string_view key) {
  return required(command, from, key, [&](const json& v) { return string_value(command, key, v); });
}

read<std::vector<std::string>> text_list(std::string_view command, const body& from, std::string_view key) {
  return required(command, from, key, [&](const json& v) -> read<std::vector<std::string>> {
    if (!v.is_array()) return std::unexpected(invalid_type(command, key, v, "a sequence of strings"));
    std::vector<std::string> texts;
    texts.reserve(v.size());
    // One wrong item fails the whole list, and the error describes the item without its position:
    // ["a", 5] reports integer `5`, expected a string. An empty array gives an empty list.
    for (const json& item : v) {
      auto one = string_value(command, key, item);
      if (!one) return std::unexpected(one.error());
      texts.push_back(std::move(*one));
    }
    return texts;
  });
}

read<std::uint32_t> u32(std::string_view command, const body& from, std::string_view key) {
  return required(command, from, key,
                  [&](const json& v) { return unsigned_value<std::uint32_t>(command, key, v, "u32"); });
}

read<std::uint16_t> u16(std::string_view command, const body& from, std::string_view key) {
  return required(command, from, key,
                  [&](const json& v) { return unsigned_value<std::uint16_t>(command, key, v, "u16"); });
}

read<std::optional<std::string>> opt_text(std::string_view command, const body& from, std::string_view key) {
  return optional<std::string>(command, from, key,
                               [&](const json& v) { return string_value(command, key, v); });
}

read<std::optional<std::uint16_t>> opt_u16(std::string_view command, const body& from, std::string_view key) {
  return optional<std::uint16_t>(command, from, key, [&](const json& v) {
    return unsigned_value<std::uint16_t>(command, key, v, "u16");
  });
}

read<std::optional<std::uint64_t>> opt_u64(std::string_view command, const body& from, std::string_view key) {
  return optional<std::uint64_t>(command, from, key, [&](const json& v) {
    return unsigned_value<std::uint64_t>(command, key, v, "u64");
  });
}

read<std::optional<double>> opt_number(std::string_view command, const body& from, std::string_view key) {
  return optional<double>(command, from, key, [&](const json& v) -> read<double> {
    // Integers pass as well, so 3 is read as 3.0; beyond 2^53 the conversion may round.
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid_type(command, key, v, "a number"));
  });
}

read<bool> opt_bool(std::string_view command, const body& from, std::string_view key) {
  auto value = optional<bool>(command, from, key, [&](const json& v) -> read<bool> {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(command, key, v, "a boolean"));
  });
  if (!value) return std::unexpected(value.error());
  // A caller cannot tell an absent or null argument from an explicit false.
  return value->value_or(false);
}

}  // namespace fw::args
