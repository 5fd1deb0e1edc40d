#include "src/file_manager/places.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "src/common/lossy_utf8.hpp"
#include "src/common/path_parts.hpp"
#include "src/file_manager/file_entry.hpp"

namespace velto::file_manager {

namespace {

struct standard_folder {
  std::string_view id, default_name, key;
};
constexpr std::array<standard_folder, 6> standard_folders{{
    {"desktop", "Desktop", "XDG_DESKTOP_DIR"},
    {"documents", "Documents", "XDG_DOCUMENTS_DIR"},
    {"downloads", "Downloads", "XDG_DOWNLOAD_DIR"},
    {"pictures", "Pictures", "XDG_PICTURES_DIR"},
    {"music", "Music", "XDG_MUSIC_DIR"},
    {"videos", "Videos", "XDG_VIDEOS_DIR"},
}};

// Unicode white space at both ends (the text is UTF-8).
std::string_view trim_white_space(std::string_view s) {
  auto code_point_at = [&](int32_t at, int32_t& next) {
    UChar32 c;
    next = at;
    U8_NEXT(s.data(), next, static_cast<int32_t>(s.size()), c);
    return c;
  };
  int32_t start = 0, next = 0;
  while (start < static_cast<int32_t>(s.size()) && u_isUWhiteSpace(code_point_at(start, next))) start = next;
  int32_t end = static_cast<int32_t>(s.size());
  while (end > start) {
    int32_t before = end;
    UChar32 c;
    U8_PREV(s.data(), start, before, c);
    if (!u_isUWhiteSpace(c)) break;
    end = before;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trim_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

std::string replace_home(std::string_view s, std::string_view home) {
  std::string out;
  for (std::size_t at = 0;;) {
    std::size_t hit = s.find("$HOME", at);
    out += s.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at);
    if (hit == std::string_view::npos) return out;
    out += home;
    at = hit + 5;
  }
}

// The value of the first line that begins with `key`, or none when no line does.
std::optional<std::string> user_dirs_value(std::string_view text, std::string_view key,
                                           std::string_view home) {
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) {
      std::size_t equals = line.find('=');
      std::string_view value = equals == std::string_view::npos ? "" : line.substr(equals + 1);
      return replace_home(trim_quotes(trim_white_space(value)), home);
    }
    at = end + 1;
  }
  return std::nullopt;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !has_nul(path) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

nlohmann::json places_from(std::string_view home, std::string_view user_dirs) {
  nlohmann::json places = nlohmann::json::array();
  places.push_back({{"id", "home"}, {"path", home}});
  for (const standard_folder& folder : standard_folders) {
    std::string candidate = join_path(home, folder.default_name);
    if (auto value = user_dirs_value(user_dirs, folder.key, home); value && !value->empty())
      candidate = std::move(*value);
    if (is_directory(candidate) && !same_path(candidate, home))
      places.push_back({{"id", folder.id}, {"path", candidate}});
  }
  return places;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !is_blank(line[end])) ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

nlohmann::json drives_from(std::string_view mounts) {
  nlohmann::json drives = nlohmann::json::array();
  drives.push_back({{"name", "/"}, {"path", "/"}});
  for (std::size_t at = 0; at < mounts.size();) {
    std::size_t end = mounts.find('\n', at);
    if (end == std::string_view::npos) end = mounts.size();
    auto fields = fields_of(mounts.substr(at, end - at));
    at = end + 1;
    if (fields.size() < 3 || !fields[0].starts_with("/dev/")) continue;
    const std::string point = decode_mount_point(fields[1]);
    if (!point.starts_with("/media/") && !point.starts_with("/mnt/") && !point.starts_with("/run/media/"))
      continue;
    auto name = file_name(point);
    drives.push_back({{"name", lossy_utf8(name ? *name : point)}, {"path", lossy_utf8(point)}});
  }
  return drives;
}

}  // namespace

std::string decode_mount_point(std::string_view field) {
  static constexpr std::pair<std::string_view, char> escapes[] = {
      {"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}};
  std::string out;
  out.reserve(field.size());
  for (std::size_t at = 0; at < field.size();) {
    bool decoded = false;
    for (const auto& [escape, byte] : escapes) {
      if (field.substr(at).starts_with(escape)) {
        out += byte;
        at += escape.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) out += field[at++];
  }
  return out;
}

std::string read_whole_file(const std::string& path) {
  std::string text;
  if (has_nul(path)) return text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

nlohmann::json roots_from(std::string_view home, std::string_view user_dirs, std::string_view mounts) {
  return {{"drives", drives_from(mounts)}, {"places", places_from(home, user_dirs)}, {"sep", "/"}};
}

}  // namespace velto::file_manager
