// The chunk decoder against a plain character-at-a-time reading of the same rules, so the fast paths
// can never decode a chunk differently, accept a bad one or refuse a good one.
#include <cstdlib>
#include <optional>
#include <string>

#include "src/dravik/base64.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

std::optional<std::string> reference(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    auto value = alphabet.find(c);
    if (value == std::string::npos) return std::nullopt;
    bits = bits << 6 | static_cast<unsigned>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(bits >> held & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velto::fuzz::as_text(data, size);
  auto got = velto::dravik::decode_base64_chunk(text);
  auto expected = reference(text);
  if (got.has_value() != expected.has_value()) std::abort();
  if (got && *got != *expected) std::abort();
  if (!got && got.error() != "bad base64") std::abort();
  return 0;
}
