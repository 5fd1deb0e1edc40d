#include "src/file_manager/names.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/file_manager/file_entry.hpp"

namespace velto::file_manager {

std::string numbered_variant(std::string_view path, int number) {
  auto name = file_name(path);
  name_parts parts = name ? split_name(*name) : name_parts{};
  std::string numbered = fmt::format("{} ({})", parts.stem, number);
  if (parts.extension) numbered += "." + *parts.extension;
  return with_file_name(path, numbered);
}

bool is_taken(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::expected<std::string, std::string> create_at_free_name(
    std::string_view path, const std::function<int(const std::string&)>& make, int last) {
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  for (int number = 1; number <= last; ++number) {
    std::string candidate = number == 1 ? std::string(path) : numbered_variant(path, number);
    if (is_taken(candidate)) continue;
    const int error = make(candidate);
    if (error == 0) return candidate;
    if (error != EEXIST) return std::unexpected(os_error_text(error));
  }
  return std::unexpected(os_error_text(EEXIST));
}

std::expected<std::string, std::string> free_destination(std::string_view path, int last) {
  return create_at_free_name(
      path, [](const std::string&) { return 0; }, last);
}

int make_folders(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return 0;
  if (errno == EEXIST) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  if (errno != ENOENT) return errno;
  auto parent = parent_path(path);
  if (!parent || parent->empty()) return ENOENT;
  if (int error = make_folders(std::string(*parent))) return error;
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  return errno;
}

namespace {

renameat2_call renameat2_now = ::renameat2;

// The file system has no hard links, or none more for this entry: a folder (which is never linked),
// FUSE mounts without a link operation, the FAT family.
bool link_refused(int error) {
  return error == EPERM || error == EMLINK || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

int rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2_now(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  // FUSE mounts (sshfs, bindfs), NFS and others refuse the flag itself.
  if (error != EINVAL && error != ENOSYS) return error;
  // A new hard link claims the name as the flag would, EEXIST when anything is there; a symbolic link
  // is linked itself, not what it points to.
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
    if (unlink(from.c_str()) == 0) return 0;
    error = errno;
    unlink(to.c_str());
    return error;
  }
  if (!link_refused(errno)) return errno;
  // Where no link can be made, the name is looked up first (a link of any kind counts as taken) and a
  // plain rename follows: an entry that appears in between can be replaced, though a folder replaces
  // only an empty folder. The plain rename goes through the same call, so that tests can play this.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat2_now(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? 0 : errno;
}

renameat2_call use_renameat2(renameat2_call call) {
  return std::exchange(renameat2_now, call);
}

}  // namespace velto::file_manager
