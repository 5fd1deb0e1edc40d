/*
 * Loops over read and write until all bytes have moved, retrying on EINTR and handing back errno
 * on other failures.
 */
#include "src/common/whole_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velto {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A short write drops only what was taken: 3 of 10 bytes leaves 7 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

int copy_all(int from, int to) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (int e = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return e;
  }
}

}  // namespace velto
