// Semantic Versioning 2.0.0 version texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velto {

struct semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // without the "-"
  std::string build_metadata;  // without the "+"
  bool operator==(const semver&) const = default;
};

std::expected<semver, std::string> parse_semver(std::string_view text);

}  // namespace velto
