// Readers of a command's named arguments from the body the page sent. Each gives the value or the
// framework's error text for that command and key. Pure functions: safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/call.hpp"

namespace fw::args {

using body = std::variant<nlohmann::json, raw_bytes>;

template <class T>
using read = std::expected<T, std::string>;

// Required kinds: a missing member is the missing-key error, null the invalid-args error.
read<std::string> text(std::string_view command, const body& from, std::string_view key);
read<std::vector<std::string>> text_list(std::string_view command, const body& from, std::string_view key);
read<std::uint32_t> u32(std::string_view command, const body& from, std::string_view key);
read<std::uint16_t> u16(std::string_view command, const body& from, std::string_view key);

// Optional kinds: missing or null is none (false for the boolean).
read<std::optional<std::string>> opt_text(std::string_view command, const body& from, std::string_view key);
read<std::optional<std::uint16_t>> opt_u16(std::string_view command, const body& from, std::string_view key);
read<std::optional<std::uint64_t>> opt_u64(std::string_view command, const body& from, std::string_view key);
read<std::optional<double>> opt_number(std::string_view command, const body& from, std::string_view key);
read<bool> opt_bool(std::string_view command, const body& from, std::string_view key);

}  // namespace fw::args
