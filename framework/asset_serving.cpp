/*
 * Resolves a request path to an embedded asset and picks its content type. serve_asset tries the
 * paths from candidates in order and takes the first one lookup knows; content_type_for then goes
 * by the file extension and, failing that, by the leading bytes. Since each list ends with
 * /index.html, an unknown path gets that page whenever lookup has it.
 */
#include "framework/asset_serving.hpp"

#include <algorithm>
#include <array>

namespace fw {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// WebKit hands the path still percent-encoded; a malformed escape gives nothing.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow the percent sign: "%41" passes with i + 2 = 2 against size 3,
    // while a trailing "%4" is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Ordered from exact match to fallback: "/docs" gives "/docs", "/docs.html", "/docs/index.html",
// "/index.html". A path that does not decode gets the fallback alone.
std::vector<std::string> candidates(std::string_view request_path) {
  const std::string index = "/index.html";
  std::optional<std::string> path = percent_decode(request_path);
  if (!path) return {index};
  if (!path->starts_with('/')) path = "/" + *path;
  if (*path == "/") return {index};
  std::string dir = path->ends_with('/') ? *path : *path + "/";
  return {*path, *path + ".html", dir + "index.html", index};
}

bool has_prefix(std::span<const std::uint8_t> bytes, std::string_view magic) {
  // The size test guards std::equal, which reads magic.size() bytes. The cast matters where char
  // is signed: '\x89' would be negative and never equal the byte 0x89.
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

std::optional<served_asset> serve_asset(const asset_lookup_fn& lookup, std::string_view request_path) {
  for (std::string& path : candidates(request_path)) {
    if (auto bytes = lookup(path)) {
      // Worked out before the moves below, which take the contents of path and bytes.
      std::string type = content_type_for(path, *bytes);
      return served_asset{std::move(path), std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
  struct by_extension {
    std::string_view extension, type;
  };
  // Without the charset WebKit decodes the pages' Persian text as windows-1252.
  static constexpr std::array<by_extension, 6> extensions{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"svg", "image/svg+xml; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
  }};
  // Only the last segment counts, so the dot in "/v1.2/readme" starts no extension. Without a
  // slash, npos + 1 wraps to 0 and the whole path is kept.
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    for (const auto& e : extensions)
      if (e.extension == ext) return std::string{e.type};
  }

  using namespace std::string_view_literals;
  if (has_prefix(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  // The sv suffix keeps the zero bytes; read as a C string this would be an empty prefix, which
  // matches any content.
  if (has_prefix(bytes, "\0\0\1\0"sv)) return "image/x-icon";
  if (has_prefix(bytes, "wOF2"sv)) return "font/woff2";
  return "application/octet-stream";
}

}  // namespace fw
