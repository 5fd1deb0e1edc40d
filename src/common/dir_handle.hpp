// Owns one open directory stream (and the descriptor under it) and closes it when it goes.
#pragma once

#include <dirent.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "src/common/unique_fd.hpp"

namespace velto {

// Holds none when the folder could not be opened; errno then tells why.
class dir_handle {
 public:
  dir_handle() = default;
  // The folder at `path`.
  explicit dir_handle(const std::string& path) : dir_(opendir(path.c_str())) {}
  // The folder open on `fd`, which the stream then owns; closed here when it cannot become one.
  explicit dir_handle(unique_fd fd) {
    if (!fd) return;
    dir_ = fdopendir(fd.get());
    if (dir_ != nullptr) {
      fd.release();
      return;
    }
    const int error = errno;
    fd.reset();
    errno = error;
  }
  dir_handle(dir_handle&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  dir_handle& operator=(dir_handle&& other) noexcept {
    if (this != &other) {
      close();
      dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
  }
  ~dir_handle() { close(); }

  explicit operator bool() const { return dir_ != nullptr; }
  DIR* get() const { return dir_; }
  // The stream's own descriptor, for openat and fstatat below the folder.
  int fd() const { return dirfd(dir_); }
  // The next entry other than "." and "..", or none at the end (or on a read error).
  const dirent* next() {
    while (const dirent* entry = readdir(dir_)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry;
    }
    return nullptr;
  }
  void rewind() { rewinddir(dir_); }

 private:
  void close() {
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
  }

  DIR* dir_ = nullptr;
};

}  // namespace velto
