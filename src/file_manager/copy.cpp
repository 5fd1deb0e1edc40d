#include "src/file_manager/copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/file_manager/names.hpp"

namespace velto::file_manager {

namespace {

using file_id = std::pair<dev_t, ino_t>;

struct copy_walk {
  std::vector<file_id> descent;  // the source folders from the top down to the current one
  std::optional<file_id> top;    // the folder the copy creates, which it must never copy into itself
};

std::unexpected<std::string> failed(int error) {
  return std::unexpected(os_error_text(error));
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int read_write_copy(int in, int out) {
  std::vector<char> buffer(1 << 17);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (int error = write_all(out, buffer.data(), static_cast<std::size_t>(n))) return error;
  }
}

// In the kernel where it can (no bytes through user space, reflinks on file systems that have them);
// by read and write where it cannot: across some file systems, or for files that report no size.
int copy_bytes(int in, int out) {
  bool copied_any = false;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return read_write_copy(in, out);
      return error;
    }
    if (n == 0) return copied_any ? 0 : read_write_copy(in, out);
    copied_any = true;
  }
}

std::expected<void, std::string> copy_file(const std::string& source, const std::string& target) {
  // Not blocking, in case the path was swapped for a FIFO since its status was read.
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failed(errno);
  struct stat st;
  if (fstat(in, &st) != 0) {
    const int error = errno;
    close(in);
    return failed(error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(in);
    return std::unexpected(std::string(not_a_regular_file));
  }
  // Created here, never opened as it was: a file or link that appeared on the name stays untouched.
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    close(in);
    return failed(error);
  }
  int error = copy_bytes(in, out);
  if (error == 0 && fchmod(out, st.st_mode & 0777) != 0) error = errno;
  close(in);
  if (close(out) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  unlink(target.c_str());  // ours, and incomplete
  return failed(error);
}

struct dir_closer {
  void operator()(DIR* d) const { closedir(d); }
};

std::expected<void, std::string> copy_entry(const std::string& source, const std::string& target,
                                            copy_walk& walk) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return failed(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(not_a_regular_file));
    return copy_file(source, target);
  }
  const file_id id{st.st_dev, st.st_ino};
  if (std::ranges::find(walk.descent, id) != walk.descent.end() || walk.top == id) return failed(ELOOP);
  if (int error = make_folders(target)) return failed(error);
  if (!walk.top) {
    struct stat made;
    if (stat(target.c_str(), &made) != 0) return failed(errno);
    walk.top = file_id{made.st_dev, made.st_ino};
  }
  std::unique_ptr<DIR, dir_closer> dir(opendir(source.c_str()));
  if (!dir) return failed(errno);
  walk.descent.push_back(id);
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    auto done = copy_entry(join_path(source, name), join_path(target, name), walk);
    if (!done) return done;
  }
  walk.descent.pop_back();
  return {};
}

std::optional<std::string> real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  free(resolved);
  return out;
}

// The resolved form of a path that may not exist yet: its nearest existing folder resolved, with the
// missing rest put back on.
std::optional<std::string> resolved_as_far_as_it_exists(const std::string& path) {
  std::vector<std::string> missing;
  std::string at = path;
  for (;;) {
    if (auto resolved = real_path(at.empty() ? "." : at)) {
      std::string out = *resolved;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (*it == "..") {
          out = std::string(parent_path(out).value_or("/"));
        } else {
          out = join_path(out, *it);
        }
      }
      return out;
    }
    auto name = path_components(at);
    auto parent = parent_path(at);
    if (!parent || name.empty()) return std::nullopt;
    missing.emplace_back(name.back());
    at = std::string(*parent);
  }
}

}  // namespace

std::expected<void, std::string> copy_recursive(const std::string& source, const std::string& target) {
  copy_walk walk;
  return copy_entry(source, target, walk);
}

bool resolves_inside(const std::string& dest, const std::string& source) {
  auto resolved_source = real_path(source);
  auto resolved_dest = resolved_as_far_as_it_exists(dest);
  return resolved_source && resolved_dest && path_starts_with(*resolved_dest, *resolved_source);
}

}  // namespace velto::file_manager
