// The file manager's page commands, over explicit inputs: the compiled-in panel URL and the arguments
// that the dispatcher has already read. Each runs on the calling (main) thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/call.hpp"

namespace velto::file_manager {

fw::reply fm_roots(std::string_view panel_url);
fw::reply fm_list(std::string_view panel_url, const std::string& path);
fw::reply fm_search(std::string_view panel_url, const std::string& root, const std::string& query,
                    std::optional<std::uint64_t> limit);  // none means 500
// The same with the visit cap given, so tests need no tree of 300,001 entries.
fw::reply fm_search_capped(std::string_view panel_url, const std::string& root, const std::string& query,
                           std::optional<std::uint64_t> limit, std::uint64_t visits);
fw::reply fm_preview(std::string_view panel_url, const std::string& path);
fw::reply fm_props(std::string_view panel_url, const std::string& path);
fw::reply fm_props_capped(std::string_view panel_url, const std::string& path, std::uint64_t visits);
fw::reply fm_open(std::string_view panel_url, const std::string& path);
fw::reply fm_new_file(std::string_view panel_url, const std::string& path);
fw::reply fm_mkdir(std::string_view panel_url, const std::string& path);
fw::reply fm_rename(std::string_view panel_url, const std::string& path, const std::string& name);
fw::reply fm_copy(std::string_view panel_url, const std::vector<std::string>& sources,
                  const std::string& dest);
fw::reply fm_move(std::string_view panel_url, const std::vector<std::string>& sources,
                  const std::string& dest);
fw::reply fm_trash(std::string_view panel_url, const std::vector<std::string>& paths);

}  // namespace velto::file_manager
