// The record of one file-system entry that the listing, search and properties replies carry, and the
// name rules (extension, stem) that the other file commands share. Main thread, like every file command.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velto::file_manager {

// The record for `path` as given (its own status decides whether there is one; a link's target gives the
// rest when it can be read), or none when the entry's own status cannot be read.
std::optional<nlohmann::json> file_entry(std::string_view path);

// A file name split at its last ".", as text: no extension for a name without one, or whose only "." is
// its first character; "notes." has the empty one. The case is kept.
struct name_parts {
  std::string stem;
  std::optional<std::string> extension;
};
name_parts split_name(std::string_view name);

// The lower-cased extension of the path's file name, "" when there is none.
std::string lower_extension(std::string_view path);

// A path holding a NUL byte would reach the system as a shorter path, so it never does.
inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace velto::file_manager
