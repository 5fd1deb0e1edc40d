#include "src/dravik/base64.hpp"

#include <array>
#include <cstdint>

namespace velto::dravik {

namespace {

// Sextet values 0-63; the high marks leave them out of the fast path's test.
constexpr std::uint8_t skip = 0x40;
constexpr std::uint8_t stop = 0x41;
constexpr std::uint8_t bad = 0x80;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(bad);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = skip;
  t['='] = stop;
  return t;
}

constexpr std::array<std::uint8_t, 256> table = make_table();

}  // namespace

std::expected<std::string, std::string> decode_base64_chunk(std::string_view data) {
  std::string out(data.size() / 4 * 3 + 3, '\0');
  char* to = out.data();
  const auto* from = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t i = 0;
  std::uint32_t bits = 0;
  int held = 0;  // bits in `bits` not yet written out
  while (i < n) {
    // Four plain characters at a byte boundary make three bytes at once: nearly every quad of a chunk.
    if (held == 0 && i + 4 <= n) {
      std::uint32_t a = table[from[i]], b = table[from[i + 1]], c = table[from[i + 2]],
                    d = table[from[i + 3]];
      if (((a | b | c | d) & 0xC0) == 0) {
        std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
        to[0] = static_cast<char>(v >> 16);
        to[1] = static_cast<char>(v >> 8);
        to[2] = static_cast<char>(v);
        to += 3;
        i += 4;
        continue;
      }
    }
    std::uint8_t v = table[from[i++]];
    if (v == skip) continue;
    if (v == stop) break;
    if (v == bad) return std::unexpected(std::string(bad_base64));
    bits = (bits << 6 | v) & 0xFFF;  // at most 6 + 6 bits are ever pending
    held += 6;
    if (held >= 8) {
      held -= 8;
      *to++ = static_cast<char>(bits >> held);
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace velto::dravik
