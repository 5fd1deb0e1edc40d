// The few ways the monitor takes apart the texts it reads (/proc and /sys files, passwd, os-release,
// program output, desktop entries): lines, fields, numbers and whole-file reads. Pure but for
// read_to_end; safe on any thread. Unicode trimming comes with them from the bottom layer.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/common/unicode_space.hpp"

namespace velto::system_monitor {

// Splits off the next line (without its newline).
std::string_view next_line(std::string_view& text);

// Calls `each` with every line, "\n" and a trailing "\r" removed.
template <class F>
void for_each_line(std::string_view text, F&& each) {
  while (!text.empty()) {
    std::string_view line = next_line(text);
    if (line.ends_with('\r')) line.remove_suffix(1);
    each(line);
  }
}

// Splits off the next field separated by blanks and tabs.
std::string_view next_field(std::string_view& text);

// The text without blanks, tabs, "\n" and "\r" at either end.
std::string_view trim_space(std::string_view text);

// The words of a line of valid UTF-8, split at runs of Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text);

bool is_digits(std::string_view text);

// The number at the start of `text`, whatever follows it. Numbers are parsed only this way or the ways
// below: GTK sets the locale from the environment, and the C library's readers would then stop at the
// "." of "45.5" under a comma-decimal locale.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The whole part of a reading such as "12345.67"; 0 for one that is not positive (NaN included) or too
// large for the integer, since converting such a double is undefined.
std::uint64_t whole_part(double value);

// The next field as an unsigned number; 0 when it is none.
std::uint64_t u64_field(std::string_view& text);

// A decimal unsigned 32-bit number, with one leading "+" allowed and nothing else around it.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Reads `fd` to its end into `buffer` from its start, doubling the buffer whenever it fills, but never
// past `limit` bytes. The count read, or none on a read error; an interrupted read is retried.
std::optional<std::size_t> read_to_end(int fd, std::vector<char>& buffer,
                                       std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace velto::system_monitor
