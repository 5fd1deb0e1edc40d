#include "src/system_monitor/text_reading.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velto::system_monitor {

namespace {

std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::string_view next_line(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

std::string_view next_field(std::string_view& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  std::size_t end = std::min(text.find_first_of(" \t"), text.size());
  std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

std::string_view trim_space(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space_length = unicode_space_at_start(text.substr(at));
    const bool space = space_length != 0;
    const std::size_t n =
        space ? space_length
              : std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += n;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t whole_part(double value) {
  return value > 0 && value < 0x1p64 ? static_cast<std::uint64_t>(value) : 0;
}

std::uint64_t u64_field(std::string_view& text) {
  return number<std::uint64_t>(next_field(text)).value_or(0);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::size_t> read_to_end(int fd, std::vector<char>& buffer, std::size_t limit) {
  if (buffer.empty()) buffer.resize(std::min<std::size_t>(4096, limit));
  std::size_t used = 0;
  while (used < limit) {
    if (used == buffer.size()) buffer.resize(std::min(buffer.size() * 2, limit));
    ssize_t got = read(fd, buffer.data() + used, std::min(buffer.size(), limit) - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return used;
}

}  // namespace velto::system_monitor
