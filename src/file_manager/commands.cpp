#include "src/file_manager/commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "src/common/environment.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"
#include "src/common/path_parts.hpp"
#include "src/file_manager/file_entry.hpp"
#include "src/file_manager/gate.hpp"
#include "src/file_manager/listing.hpp"
#include "src/file_manager/places.hpp"
#include "src/file_manager/preview.hpp"

namespace velto::file_manager {

namespace {

// The gate first; the file work itself is not part of this build yet, so a panel that passes the gate
// gets a plain failure rather than an invented result.
fw::reply gated(std::string_view panel_url, std::string_view command) {
  if (auto gate = require_file_manager_app(panel_url); !gate) return std::unexpected(gate.error());
  return std::unexpected(fmt::format("{}: not available in this build", command));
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

fw::reply fm_open(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_open");
}

fw::reply fm_new_file(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_new_file");
}

fw::reply fm_mkdir(std::string_view panel_url, const std::string& /*path*/) {
  return gated(panel_url, "fm_mkdir");
}

fw::reply fm_rename(std::string_view panel_url, const std::string& /*path*/, const std::string& /*name*/) {
  return gated(panel_url, "fm_rename");
}

fw::reply fm_copy(std::string_view panel_url, const std::vector<std::string>& /*sources*/,
                  const std::string& /*dest*/) {
  return gated(panel_url, "fm_copy");
}

fw::reply fm_move(std::string_view panel_url, const std::vector<std::string>& /*sources*/,
                  const std::string& /*dest*/) {
  return gated(panel_url, "fm_move");
}

fw::reply fm_trash(std::string_view panel_url, const std::vector<std::string>& /*paths*/) {
  return gated(panel_url, "fm_trash");
}

}  // namespace velto::file_manager
