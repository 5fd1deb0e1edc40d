// What a page sends as a call's body, judged before anything copies or walks it. Pure: any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "framework/call.hpp"

namespace fw {

// Copying, dumping and comparing JSON values recurse once per level, on the main thread's stack; a
// store chunk of 2 MiB in base64 (under 3 MiB of JSON text) still fits well under the size.
inline constexpr std::size_t max_body_bytes = 8 * 1024 * 1024;
inline constexpr std::size_t max_body_depth = 64;

// The deepest nesting of arrays and objects in a JSON text, brackets inside strings not counted;
// counting stops as soon as `limit` is passed (the result is then limit + 1).
std::size_t json_depth(std::string_view text, std::size_t limit);

// The body as the command gets it: the bytes themselves when sent as octet-stream or when they are no
// JSON text, the parsed value otherwise, {} for an empty body. An error text when the body is larger
// than max_body_bytes or (unless octet-stream) nested deeper than max_body_depth.
std::expected<std::variant<nlohmann::json, raw_bytes>, std::string> decode_body(std::string_view command,
                                                                                bool octet_stream,
                                                                                raw_bytes bytes);

}  // namespace fw
