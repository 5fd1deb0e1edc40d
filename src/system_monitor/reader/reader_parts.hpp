// What the reader's area files share besides the text helpers. Only they include it.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <limits>

namespace velto::system_monitor {

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// A directory that could not be opened gives -1, and so do the opens below it.
inline int open_dir(int at, const char* path) {
  if (at < 0 && at != AT_FDCWD) return -1;
  return openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace velto::system_monitor
