// How the local scheme answers a path from the embedded assets: the fallback chain and content types.
// Pure functions: safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

using asset_lookup_fn = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view path)>;

struct served_asset {
  std::string path;  // the table path that answered
  std::vector<std::uint8_t> bytes;
  std::string content_type;  // text types carry "; charset=utf-8"
};

// The request path as the scheme received it ("" for the root). Tries the path, then path + ".html",
// then path + "/index.html", then "/index.html"; nothing only when even that is missing.
std::optional<served_asset> serve_asset(const asset_lookup_fn& lookup, std::string_view request_path);

// From the path's extension, or from the bytes' signature for PNG, ICO and WOFF2.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace fw
