#include "src/dravik/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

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

// The sextet of each character already moved to its place among the quad's 24 bits; anything that is not
// a sextet sets the top bit, so one test over the four catches it.
constexpr std::array<std::uint32_t, 256> make_placed(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = table[c] < 64 ? std::uint32_t{table[c]} << shift : 0x80000000u;
  return t;
}

constexpr std::array<std::uint32_t, 256> placed0 = make_placed(18), placed1 = make_placed(12),
                                         placed2 = make_placed(6), placed3 = make_placed(0);

// Four plain characters make three bytes at once, which is nearly every quad of a chunk; blanks, the end
// mark and errors take the character-wise path. Gives the end of what was written, or null on a bad one.
char* decode_into(const unsigned char* from, std::size_t n, char* to) {
  std::size_t i = 0;
  std::uint32_t bits = 0;
  int held = 0;  // bits in `bits` not yet written out
  while (i < n) {
    if (held == 0) {
      // Eight characters read at once, six bytes written at once: fewer loads than one per character.
      for (; i + 8 <= n; i += 8, to += 6) {
        std::uint64_t w;
        std::memcpy(&w, from + i, 8);
        std::uint32_t v1 =
            placed0[w & 0xFF] | placed1[w >> 8 & 0xFF] | placed2[w >> 16 & 0xFF] | placed3[w >> 24 & 0xFF];
        std::uint32_t v2 =
            placed0[w >> 32 & 0xFF] | placed1[w >> 40 & 0xFF] | placed2[w >> 48 & 0xFF] | placed3[w >> 56];
        if ((v1 | v2) & 0x80000000u) break;
        std::uint64_t bytes = __builtin_bswap64((std::uint64_t{v1} << 24 | v2) << 16);
        std::memcpy(to, &bytes, 8);
      }
      for (; i + 4 <= n; i += 4, to += 3) {
        std::uint32_t v =
            placed0[from[i]] | placed1[from[i + 1]] | placed2[from[i + 2]] | placed3[from[i + 3]];
        if (v & 0x80000000u) break;
        // One four-byte store whose last byte the next quad overwrites; the buffer has room behind.
        std::uint32_t bytes = __builtin_bswap32(v << 8);
        std::memcpy(to, &bytes, 4);
      }
      if (i >= n) break;
    }
    std::uint8_t v = table[from[i++]];
    if (v == skip) continue;
    if (v == stop) break;
    if (v == bad) return nullptr;
    bits = (bits << 6 | v) & 0xFFF;  // at most 6 + 6 bits are ever pending
    held += 6;
    if (held >= 8) {
      held -= 8;
      *to++ = static_cast<char>(bits >> held);
    }
  }
  return to;
}

}  // namespace

std::expected<std::string, std::string> decode_base64_chunk(std::string_view data) {
  std::string out;
  bool good = true;
  // Not zero-filled first: every byte kept is written by the decoder.
  out.resize_and_overwrite(data.size() / 4 * 3 + 3, [&](char* buffer, std::size_t) {
    char* end = decode_into(reinterpret_cast<const unsigned char*>(data.data()), data.size(), buffer);
    good = end != nullptr;
    return good ? static_cast<std::size_t>(end - buffer) : 0;
  });
  if (!good) return std::unexpected(std::string(bad_base64));
  return out;
}

}  // namespace velto::dravik
