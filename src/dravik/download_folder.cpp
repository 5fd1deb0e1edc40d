#include "src/dravik/download_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/common/unique_fd.hpp"

namespace velto::dravik {

std::string download_folder(std::string_view subfolder) {
  const char* base = std::getenv("TMPDIR");
  return join_path(base != nullptr && *base != '\0' ? base : "/tmp", subfolder);
}

std::expected<std::string, std::string> create_download_file(std::string_view subfolder,
                                                             const std::string& name) {
  const std::string folder = download_folder(subfolder);
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
  if (error) return failed(error.value());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);

  // Checked on the open folder itself, so nothing can be swapped in between the check and the use.
  unique_fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return failed(errno == ELOOP || errno == ENOTDIR ? EACCES : errno);
  struct stat status {};
  if (fstat(dir.get(), &status) != 0) return failed(errno);
  if (status.st_uid != geteuid()) return failed(EACCES);
  if ((status.st_mode & 07777) != 0700 && fchmod(dir.get(), 0700) != 0) return failed(errno);

  // Made through the descriptor of the folder just checked, so the new folder lands in that one.
  std::string own = "/proc/self/fd/" + std::to_string(dir.get()) + "/dl-XXXXXX";
  if (mkdtemp(own.data()) == nullptr) return failed(errno);
  const std::string own_name(*file_name(own));
  const std::string relative = join_path(own_name, name);
  unique_fd file(
      openat(dir.get(), relative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    int error_number = errno;
    unlinkat(dir.get(), own_name.c_str(), AT_REMOVEDIR);
    return failed(error_number);
  }
  return join_path(folder, relative);
}

void remove_download(const std::string& path) {
  unlink(path.c_str());
  if (auto parent = parent_path(path); parent && file_name(*parent).value_or("").starts_with("dl-"))
    rmdir(std::string(*parent).c_str());
}

}  // namespace velto::dravik
