#include "src/file_manager/file_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "src/common/lossy_utf8.hpp"
#include "src/common/lower_case.hpp"
#include "src/common/path_parts.hpp"

namespace velto::file_manager {

namespace {

std::uint64_t whole_seconds(const statx_timestamp& t) {
  return t.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(t.tv_sec);
}

bool read_status(const std::string& path, int flags, struct statx& out) {
  return statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &out) == 0;
}

}  // namespace

name_parts split_name(std::string_view name) {
  std::string text = lossy_utf8(name);
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || text == "..") return {text, std::nullopt};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

std::string lower_extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return "";
  auto extension = split_name(*name).extension;
  return extension ? lower_case(*extension) : "";
}

std::optional<nlohmann::json> file_entry(std::string_view path) {
  if (has_nul(path)) return std::nullopt;
  const std::string c_path(path);
  struct statx own {};
  if (!read_status(c_path, AT_SYMLINK_NOFOLLOW, own)) return std::nullopt;
  const bool link = S_ISLNK(own.stx_mode);
  struct statx target {};
  const struct statx& chosen = link && read_status(c_path, 0, target) ? target : own;

  const bool dir = S_ISDIR(chosen.stx_mode);
  auto name = file_name(path);
  return nlohmann::json{
      {"created", (chosen.stx_mask & STATX_BTIME) ? whole_seconds(chosen.stx_btime) : 0},
      {"dir", dir},
      {"ext", lower_extension(path)},
      {"hidden", name && name->starts_with('.')},
      {"link", link},
      {"modified", (chosen.stx_mask & STATX_MTIME) ? whole_seconds(chosen.stx_mtime) : 0},
      {"name", lossy_utf8(name ? *name : path)},
      {"path", lossy_utf8(path)},
      {"readonly", (chosen.stx_mode & 0222) == 0},
      {"size", dir ? 0 : chosen.stx_size},
  };
}

}  // namespace velto::file_manager
