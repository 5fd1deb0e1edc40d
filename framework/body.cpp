#include "framework/body.hpp"

#include "framework/errors.hpp"

namespace fw {

std::size_t json_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::expected<std::variant<nlohmann::json, raw_bytes>, std::string> decode_body(std::string_view command,
                                                                                bool octet_stream,
                                                                                raw_bytes bytes) {
  if (bytes.size() > max_body_bytes) return std::unexpected(errors::body_too_large(command, max_body_bytes));
  if (octet_stream) return bytes;
  if (bytes.empty()) return nlohmann::json::object();
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (json_depth(text, max_body_depth) > max_body_depth)
    return std::unexpected(errors::body_too_deep(command, max_body_depth));
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return bytes;
  return value;
}

}  // namespace fw
