// URL parsing with the normalisation web origins need on top of GUri: lower-case scheme and ASCII
// host, forbidden host characters refused, the scheme's default port dropped, "/" for an empty path.
// Pure functions: safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct url {
  std::string scheme;          // lower case
  bool has_authority = false;  // "//" follows the scheme (an empty host in "file:///x" included)
  std::string userinfo;
  std::string host;  // lower-cased ASCII, IP literals without brackets; empty when the URL has none
  int port = -1;     // -1: none given, or the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string to_string() const;  // the normalised text
  std::string origin() const;     // scheme "://" host [":" port]
};

// Absolute URLs only; nothing for relative or unparsable text.
std::optional<url> parse_url(std::string_view text);

}  // namespace fw
