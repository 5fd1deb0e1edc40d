#include "src/file_manager/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "src/common/dir_handle.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/lower_case.hpp"
#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/file_manager/file_entry.hpp"

namespace velto::file_manager {

namespace {

// Opened without blocking, so a path swapped for a FIFO cannot hold the main thread.
dir_handle open_dir(std::string_view path, int& error) {
  if (has_nul(path)) {
    error = EINVAL;
    return {};
  }
  dir_handle d(unique_fd(open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK)));
  if (!d) error = errno;
  return d;
}

// The listing's type, links not followed; the entry's own status where the file system leaves it open.
bool is_folder_entry(DIR* d, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  struct stat st;
  return fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Walks the tree depth first, most recently found folder next, calling `visit(dir, entry)` for every
// entry until it answers false. Folders that cannot be opened are passed over.
template <class Visit>
void walk(std::string_view root, Visit visit) {
  std::vector<std::string> stack{std::string(root)};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    int error = 0;
    dir_handle d = open_dir(dir, error);
    if (!d) continue;
    while (const dirent* e = d.next()) {
      bool enter = false;
      if (!visit(dir, d.get(), e, enter)) return;
      if (enter) stack.push_back(join_path(dir, e->d_name));
    }
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> list_entries(std::string_view dir) {
  int error = 0;
  dir_handle d = open_dir(dir, error);
  if (!d) return std::unexpected(os_error_text(error));
  nlohmann::json entries = nlohmann::json::array();
  while (const dirent* e = d.next()) {
    if (auto record = file_entry(join_path(dir, e->d_name))) entries.push_back(std::move(*record));
  }
  return entries;
}

void sort_entries(nlohmann::json& entries) {
  struct keyed {
    int group;
    std::string name;
    nlohmann::json record;
  };
  std::vector<keyed> keys;
  keys.reserve(entries.size());
  for (auto& record : entries) {
    const auto& dir = record.contains("dir") ? record["dir"] : nlohmann::json();
    const int group = !dir.is_boolean() ? 2 : dir.get<bool>() ? 0 : 1;
    const auto& name = record.contains("name") ? record["name"] : nlohmann::json();
    keys.push_back({group, name.is_string() ? lower_case(name.get<std::string>()) : "", std::move(record)});
  }
  // std::string compares as unsigned bytes through char_traits, which is UTF-8 code point order.
  std::ranges::stable_sort(keys, [](const keyed& a, const keyed& b) {
    return a.group != b.group ? a.group < b.group : a.name < b.name;
  });
  entries = nlohmann::json::array();
  for (auto& k : keys) entries.push_back(std::move(k.record));
}

nlohmann::json search_tree(std::string_view root, std::string_view query, search_caps caps) {
  const std::string needle = lower_case(query);
  nlohmann::json found = nlohmann::json::array();
  std::uint64_t visits = 0;
  std::string name, lowered;
  // Once one folder stops on a cap, every folder still waiting would stop at its first entry as well,
  // with the same answer, so the walk ends there.
  walk(root, [&](const std::string& dir, DIR* d, const dirent* e, bool& enter) {
    if (++visits > caps.visits || found.size() >= caps.limit) return false;
    name.assign(e->d_name);
    if (is_utf8(name)) {
      lower_case_into(name, lowered);
    } else {
      lower_case_into(lossy_utf8(name), lowered);
    }
    if (lowered.find(needle) != std::string::npos)
      if (auto record = file_entry(join_path(dir, name))) found.push_back(std::move(*record));
    enter = is_folder_entry(d, e);
    return true;
  });
  const bool complete = visits <= caps.visits && found.size() < caps.limit;
  return {{"complete", complete}, {"entries", std::move(found)}};
}

nlohmann::json count_content(std::string_view dir, std::uint64_t cap) {
  std::uint64_t bytes = 0, dirs = 0, files = 0, visits = 0;
  walk(dir, [&](const std::string&, DIR* d, const dirent* e, bool& enter) {
    if (++visits > cap) return false;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    enter = S_ISDIR(st.st_mode);
    if (enter) {
      ++dirs;
    } else {
      ++files;
      bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return true;
  });
  return {{"bytes", bytes}, {"dirs", dirs}, {"files", files}};
}

}  // namespace velto::file_manager
