// Reading folders: one folder's listing in display order, a search through a tree, and the content
// count of a folder. Main thread; each holds only the folders still to visit and its results.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velto::file_manager {

// The records of the folder's entries in the order the system gives them; the os error text when the
// folder cannot be opened.
std::expected<nlohmann::json, std::string> list_entries(std::string_view dir);

// Folders first, then by lower-cased name; equal names keep their order. Sorts in place.
void sort_entries(nlohmann::json& entries);

struct search_caps {
  std::uint64_t visits = 300'000;  // entries looked at, per call
  std::uint64_t limit = 500;       // records answered
};
// {complete, entries}: the entries below `root` whose lower-cased name contains the lower-cased query.
nlohmann::json search_tree(std::string_view root, std::string_view query, search_caps caps);

// {bytes, dirs, files} of everything below the folder, by the entries' own status; at most `visits`
// entries are looked at.
nlohmann::json count_content(std::string_view dir, std::uint64_t visits = 400'000);

}  // namespace velto::file_manager
