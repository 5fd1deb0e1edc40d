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

#include "src/common/dir_handle.hpp"
#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/common/unique_fd.hpp"
#include "src/common/whole_io.hpp"
#include "src/file_manager/names.hpp"

namespace velto::file_manager {

namespace {

using file_id = std::pair<dev_t, ino_t>;

struct copy_walk {
  std::vector<file_id> descent;  // the source folders from the top down to the current one
  std::optional<file_id> top;    // the folder the copy creates, which it must never copy into itself
};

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
        return copy_all(in, out);
      return error;
    }
    if (n == 0) return copied_any ? 0 : copy_all(in, out);
    copied_any = true;
  }
}

// A source entry, links followed, opened only once its status shows a folder or a regular file, so a
// FIFO or a device is never opened.
struct source_entry {
  unique_fd fd;
  struct stat st {};
};

std::expected<source_entry, std::string> open_source(int at, const char* name) {
  source_entry source;
  if (fstatat(at, name, &source.st, 0) != 0) return failed(errno);
  if (!S_ISDIR(source.st.st_mode) && !S_ISREG(source.st.st_mode))
    return std::unexpected(std::string(not_a_regular_file));
  // Not blocking, in case the name was swapped for a FIFO since its status was read.
  source.fd.reset(
      openat(at, name, O_RDONLY | O_CLOEXEC | (S_ISDIR(source.st.st_mode) ? O_DIRECTORY : O_NONBLOCK)));
  if (!source.fd || fstat(source.fd.get(), &source.st) != 0) return failed(errno);
  if (!S_ISDIR(source.st.st_mode) && !S_ISREG(source.st.st_mode))
    return std::unexpected(std::string(not_a_regular_file));
  return source;
}

// Makes the copy's entry `name` in the folder `at`, new: a folder by mkdir, then opened without following
// a link; a file by an exclusive create. Whatever was on the name (a link, someone's folder) stays
// untouched: EEXIST. 0 or the error number.
int make_target(int at, const char* name, const source_entry& source, unique_fd& made) {
  if (S_ISDIR(source.st.st_mode)) {
    if (mkdirat(at, name, 0777) != 0) return errno;
    made.reset(openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  } else {
    made.reset(openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  }
  return made ? 0 : errno;
}

std::expected<void, std::string> copy_entry(int from, const char* name, int into, copy_walk& walk);

// Fills the entry just made, `made` (the entry `name` of the folder `at`), from `source`.
std::expected<void, std::string> fill(source_entry& source, int at, const char* name, unique_fd made,
                                      copy_walk& walk) {
  if (!S_ISDIR(source.st.st_mode)) {
    int error = copy_bytes(source.fd.get(), made.get());
    if (error == 0 && fchmod(made.get(), source.st.st_mode & 0777) != 0) error = errno;
    if (close(made.release()) != 0 && error == 0) error = errno;
    if (error == 0) return {};
    unlinkat(at, name, 0);  // ours, and incomplete
    return failed(error);
  }
  if (!walk.top) {
    struct stat st;
    if (fstat(made.get(), &st) != 0) return failed(errno);
    walk.top = file_id{st.st_dev, st.st_ino};
  }
  dir_handle dir(std::move(source.fd));
  if (!dir) return failed(errno);
  walk.descent.emplace_back(source.st.st_dev, source.st.st_ino);
  while (const dirent* e = dir.next()) {
    auto done = copy_entry(dir.fd(), e->d_name, made.get(), walk);
    if (!done) return done;
  }
  walk.descent.pop_back();
  return {};
}

// A folder that is one of its own ancestors on the way down, or the copy's own top, would be copied
// without end.
bool is_cycle(const source_entry& source, const copy_walk& walk) {
  if (!S_ISDIR(source.st.st_mode)) return false;
  const file_id id{source.st.st_dev, source.st.st_ino};
  return std::ranges::find(walk.descent, id) != walk.descent.end() || walk.top == id;
}

// The entry `name` of the source folder `from`, links followed, to the new entry `name` of the copy's
// folder `into`: below the top, everything is reached through the descriptors of folders made here.
std::expected<void, std::string> copy_entry(int from, const char* name, int into, copy_walk& walk) {
  auto source = open_source(from, name);
  if (!source) return std::unexpected(source.error());
  if (is_cycle(*source, walk)) return failed(ELOOP);
  unique_fd made;
  if (int error = make_target(into, name, *source, made)) return failed(error);
  return fill(*source, into, name, std::move(made), walk);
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

std::expected<std::string, std::string> copy_recursive(const std::string& source, const std::string& target) {
  auto opened = open_source(AT_FDCWD, source.c_str());
  if (!opened) return std::unexpected(opened.error());
  // A folder's copy makes the folders missing above it too; a file's needs its folder to be there.
  if (auto parent = parent_path(target); parent && !parent->empty() && S_ISDIR(opened->st.st_mode)) {
    if (int error = make_folders(std::string(*parent))) return failed(error);
  }
  unique_fd made;
  std::string at = target;
  for (int number = 1;;) {
    const int error = make_target(AT_FDCWD, at.c_str(), *opened, made);
    if (error == 0) break;
    if (error != EEXIST) return failed(error);
    // Taken since it was chosen: the next free name, as if it had been taken all along.
    do {
      if (++number > last_variant) return failed(EEXIST);
      at = numbered_variant(target, number);
    } while (is_taken(at));
  }
  copy_walk walk;
  if (auto done = fill(*opened, AT_FDCWD, at.c_str(), std::move(made), walk); !done)
    return std::unexpected(done.error());
  return at;
}

bool resolves_inside(const std::string& dest, const std::string& source) {
  auto resolved_source = real_path(source);
  auto resolved_dest = resolved_as_far_as_it_exists(dest);
  return resolved_source && resolved_dest && path_starts_with(*resolved_dest, *resolved_source);
}

}  // namespace velto::file_manager
