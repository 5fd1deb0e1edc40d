#include "src/file_manager/commands.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "src/common/environment.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/common/spawn.hpp"
#include "src/file_manager/copy.hpp"
#include "src/file_manager/file_entry.hpp"
#include "src/file_manager/gate.hpp"
#include "src/file_manager/listing.hpp"
#include "src/file_manager/names.hpp"
#include "src/file_manager/places.hpp"
#include "src/file_manager/preview.hpp"
#include "src/file_manager/trash.hpp"

namespace velto::file_manager {

namespace {

nlohmann::json path_reply(const std::string& path) {
  return {{"path", lossy_utf8(path)}};
}

}  // namespace

fw::reply fm_roots(std::string_view panel_url) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  const std::string home(text_variable("HOME").value_or(""));
  std::string user_dirs = read_whole_file(join_path(home, ".config/user-dirs.dirs"));
  if (!is_utf8(user_dirs)) user_dirs.clear();
  return roots_from(home, user_dirs, read_whole_file("/proc/mounts"));
}

fw::reply fm_list(std::string_view panel_url, const std::string& path) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  auto entries = list_entries(path);
  if (!entries) return std::unexpected(entries.error());
  sort_entries(*entries);
  auto parent = parent_path(path);
  return nlohmann::json{{"entries", std::move(*entries)},
                        {"parent", parent ? nlohmann::json(lossy_utf8(*parent)) : nlohmann::json()},
                        {"path", lossy_utf8(path)}};
}

fw::reply fm_search(std::string_view panel_url, const std::string& root, const std::string& query,
                    std::optional<std::uint64_t> limit) {
  return fm_search_capped(panel_url, root, query, limit, 300'000);
}

fw::reply fm_search_capped(std::string_view panel_url, const std::string& root, const std::string& query,
                           std::optional<std::uint64_t> limit, std::uint64_t visits) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  return search_tree(root, query, {.visits = visits, .limit = limit.value_or(500)});
}

fw::reply fm_preview(std::string_view panel_url, const std::string& path) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  return preview_file(path);
}

fw::reply fm_props(std::string_view panel_url, const std::string& path) {
  return fm_props_capped(panel_url, path, 400'000);
}

fw::reply fm_props_capped(std::string_view panel_url, const std::string& path, std::uint64_t visits) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  auto record = file_entry(path);
  if (!record) return std::unexpected(std::string("not found"));
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    (*record)["contains"] = count_content(path, visits);
  return *record;
}

fw::reply fm_open(std::string_view panel_url, const std::string& path) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  auto child = spawn_program({"xdg-open", path}, child_streams::inherit);
  if (!child) return std::unexpected(child.error());
  reap_later(*child);
  return nullptr;
}

fw::reply fm_new_file(std::string_view panel_url, const std::string& path) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  auto created = create_at_free_name(path, [](const std::string& target) {
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
  if (!created) return std::unexpected(created.error());
  return path_reply(*created);
}

fw::reply fm_mkdir(std::string_view panel_url, const std::string& path) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  auto created = create_at_free_name(path, [](const std::string& target) {
    if (auto parent = parent_path(target); parent && !parent->empty())
      if (int error = make_folders(std::string(*parent))) return error;
    return mkdir(target.c_str(), 0777) == 0 ? 0 : errno;
  });
  if (!created) return std::unexpected(created.error());
  return path_reply(*created);
}

fw::reply fm_rename(std::string_view panel_url, const std::string& path, const std::string& name) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  if (name.empty() || name.find('/') != std::string::npos || has_nul(name))
    return std::unexpected(std::string("invalid name"));
  if (has_nul(path)) return std::unexpected(os_error_text(EINVAL));
  const std::string target = with_file_name(path, name);
  const std::string exists = "a file with this name already exists";
  if (is_taken(target)) return std::unexpected(exists);
  // Never over an entry that appeared since the check, nor over a broken link on the name.
  if (int error = rename_no_replace(path, target))
    return std::unexpected(error == EEXIST ? exists : os_error_text(error));
  return path_reply(target);
}

namespace {

enum class transfer { copy, move };

std::optional<std::string> first_with_nul(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (has_nul(p)) return os_error_text(EINVAL);
  return std::nullopt;
}

// Where one source goes in `dest`, after the checks that stop the command at that source. The
// into-itself check runs on the texts and again on the resolved paths: through ".." or a link the
// text alone would let a copy fill the disk with copies of itself.
std::expected<std::string, std::string> target_for(const std::string& source, const std::string& dest,
                                                   transfer kind) {
  auto name = file_name(source);
  if (!name) return std::unexpected(std::string("bad source"));
  if (path_starts_with(dest, source) || resolves_inside(dest, source))
    return std::unexpected(std::string(kind == transfer::copy ? "cannot copy a folder into itself"
                                                              : "cannot move a folder into itself"));
  return free_destination(join_path(dest, *name));
}

fw::reply transfer_all(std::string_view panel_url, const std::vector<std::string>& sources,
                       const std::string& dest, transfer kind) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  if (auto bad = first_with_nul(sources)) return std::unexpected(*bad);
  if (has_nul(dest)) return std::unexpected(os_error_text(EINVAL));
  for (const std::string& source : sources) {
    auto target = target_for(source, dest, kind);
    if (!target) return std::unexpected(target.error());
    if (kind == transfer::move && rename_no_replace(source, *target) == 0) continue;
    // A move that cannot rename copies; the source goes to the trash only after the whole copy worked.
    if (auto copied = copy_recursive(source, *target); !copied) return std::unexpected(copied.error());
    if (kind == transfer::move)
      if (auto trashed = move_to_trash(source); !trashed) return std::unexpected(trashed.error());
  }
  return nlohmann::json{{"done", sources.size()}};
}

}  // namespace

fw::reply fm_copy(std::string_view panel_url, const std::vector<std::string>& sources,
                  const std::string& dest) {
  return transfer_all(panel_url, sources, dest, transfer::copy);
}

fw::reply fm_move(std::string_view panel_url, const std::vector<std::string>& sources,
                  const std::string& dest) {
  return transfer_all(panel_url, sources, dest, transfer::move);
}

fw::reply fm_trash(std::string_view panel_url, const std::vector<std::string>& paths) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  if (auto bad = first_with_nul(paths)) return std::unexpected(*bad);
  // One at a time, in order: a failure stops there, and what was trashed before it stays trashed.
  for (const std::string& path : paths)
    if (auto trashed = move_to_trash(path); !trashed) return std::unexpected(trashed.error());
  return nlohmann::json{{"done", paths.size()}};
}

}  // namespace velto::file_manager
