#include "src/common/lossy_utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velto {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or 0 with `bad` set to the length of the maximal
// subpart to replace (at least 1); `cut_short` tells a sequence that is right so far but ends with the
// bytes from one that is wrong.
std::size_t sequence_at(std::string_view s, std::size_t at, std::size_t& bad, bool* cut_short = nullptr) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= s.size()) {
      bad = k;
      if (cut_short) *cut_short = true;
      return 0;
    }
    const unsigned char c = byte(at + k);
    const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!fits) {
      bad = k;
      return 0;
    }
  }
  return length;
}

// Where the run of ASCII bytes from `at` ends, looked at eight bytes at a time: most text is ASCII, and a
// terminal's output passes here whole.
std::size_t ascii_end(std::string_view s, std::size_t at) {
  while (at + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + at, 8);
    if (word & 0x8080808080808080u) break;
    at += 8;
  }
  while (at < s.size() && static_cast<unsigned char>(s[at]) < 0x80) ++at;
  return at;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  std::size_t kept = 0;  // bytes from here to `at` are well-formed and not copied yet
  while ((at = ascii_end(bytes, at)) < bytes.size()) {
    std::size_t bad = 0;
    if (std::size_t n = sequence_at(bytes, at, bad)) {
      at += n;
      continue;
    }
    out.append(bytes.substr(kept, at - kept));
    out.append(replacement);
    at += bad;
    kept = at;
  }
  out.append(bytes.substr(kept));
  return out;
}

bool is_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while ((at = ascii_end(bytes, at)) < bytes.size()) {
    std::size_t bad = 0;
    std::size_t n = sequence_at(bytes, at, bad);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::size_t complete_utf8_length(std::string_view bytes) {
  std::size_t at = 0;
  while ((at = ascii_end(bytes, at)) < bytes.size()) {
    std::size_t bad = 0;
    bool cut_short = false;
    std::size_t n = sequence_at(bytes, at, bad, &cut_short);
    if (n == 0) return cut_short ? at : bytes.size();
    at += n;
  }
  return at;
}

}  // namespace velto
