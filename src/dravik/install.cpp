#include "src/dravik/install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "src/common/dir_handle.hpp"
#include "src/common/environment.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/common/spawn.hpp"
#include "src/common/unique_fd.hpp"
#include "src/common/whole_io.hpp"
#include "src/dravik/download_folder.hpp"
#include "src/dravik/records.hpp"

namespace velto::dravik {

namespace {

using json = nlohmann::json;

// The copy is made whole under a hidden name and only then renamed over the target, so a failure midway
// leaves the version installed before untouched and no half file that the listing would show.
std::expected<json, std::string> install_appimage(const std::string& download) {
  auto folder = applications_folder();
  if (!folder) return std::unexpected(std::string("no home"));
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return failed(error.value());

  auto name = file_name(download);
  if (!name) return std::unexpected(std::string("bad name"));
  const std::string target = join_path(*folder, *name);

  unique_fd in(open(download.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return failed(errno);
  std::string temporary = join_path(*folder, ".velto-install-XXXXXX");
  unique_fd out(mkostemp(temporary.data(), O_CLOEXEC));  // O_EXCL: never a file someone else made
  if (out.get() < 0) return failed(errno);
  auto abandon = [&](int error_number) {
    unlink(temporary.c_str());
    return failed(error_number);
  };
  if (int e = copy_all(in.get(), out.get())) return abandon(e);
  if (fsync(out.get()) != 0 || fchmod(out.get(), 0755) != 0) return abandon(errno);
  if (close(out.release()) != 0) return abandon(errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno);
  remove_download(download);
  return json{{"exit", 0}, {"path", lossy_utf8(target)}};
}

std::expected<json, std::string> install_debian_package(const std::string& download,
                                                        const package_tools& tools) {
  auto status =
      run_and_wait({tools.pkexec, tools.apt_get, "install", "-y", download}, child_streams::inherit);
  if (!status) return std::unexpected(status.error());
  remove_download(download);
  return json{{"exit", WIFEXITED(*status) ? WEXITSTATUS(*status) : -1}};
}

}  // namespace

std::optional<std::string> applications_folder() {
  auto home = text_variable("HOME");
  // An empty HOME would put the programs in a folder relative to wherever the shell was started.
  if (!home || home->empty()) return std::nullopt;
  return join_path(*home, "Applications");
}

bool installs_as_appimage(const std::string& download_path, const std::string& kind) {
  return ends_with_ascii_ci(download_path, ".appimage") || ascii_lower(kind) == "appimage";
}

std::expected<json, std::string> install_addon_package(const std::string& download_path,
                                                       const std::string& kind, const package_tools& tools) {
  if (installs_as_appimage(download_path, kind)) return install_appimage(download_path);
  if (ends_with_ascii_ci(download_path, ".deb")) return install_debian_package(download_path, tools);
  return std::unexpected(std::string("unknown package kind"));
}

json list_installed_addons() {
  json entries = json::array();
  auto folder = applications_folder();
  if (!folder) return entries;
  dir_handle dir(*folder);
  if (!dir) return entries;
  while (const dirent* entry = dir.next()) {
    std::string_view name = entry->d_name;
    if (name.size() >= 9 && ends_with_ascii_ci(name, ".appimage"))
      entries.push_back(installed_addon_entry(*folder, name));
  }
  return entries;
}

}  // namespace velto::dravik
