#include "config/semver.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velto {

namespace {

bool is_digits(std::string_view s) {
  return s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
  return s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
         std::string_view::npos;
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return std::unexpected(fmt::format("empty {} version", what));
  if (!is_digits(s)) return std::unexpected(fmt::format("invalid character in {} version", what));
  if (s.size() > 1 && s[0] == '0') return std::unexpected(fmt::format("leading zero in {} version", what));
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size())
    return std::unexpected(fmt::format("{} version too large", what));
  return n;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; pre-release numbers without leading zeros.
std::expected<void, std::string> check_identifiers(std::string_view s, const char* what, bool numeric_rule) {
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return std::unexpected(fmt::format("empty identifier in {}", what));
    if (!is_identifier(id)) return std::unexpected(fmt::format("invalid character in {}", what));
    if (numeric_rule && id.size() > 1 && id[0] == '0' && is_digits(id))
      return std::unexpected(fmt::format("leading zero in {}", what));
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<semver, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected("empty version");
  semver v;
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    v.build_metadata = text.substr(plus + 1);
    if (auto ok = check_identifiers(v.build_metadata, "build metadata", false); !ok)
      return std::unexpected(ok.error());
    text = text.substr(0, plus);
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = text.substr(dash + 1);
    if (auto ok = check_identifiers(v.pre_release, "pre-release", true); !ok)
      return std::unexpected(ok.error());
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? text.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) return std::unexpected("expected three version numbers");
    auto n = parse_number(text.substr(0, dot), names[i]);
    if (!n) return std::unexpected(n.error());
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

}  // namespace velto
