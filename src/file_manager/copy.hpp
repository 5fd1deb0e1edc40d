// Copying files and folders into new places, links followed, never writing into anything that was
// there before. Main thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::file_manager {

inline constexpr std::string_view not_a_regular_file =
    "the source path is neither a regular file nor a symlink to a regular file";

// Copies `source` to `target`, the free name chosen for it, and gives the path used. The top entry is
// made new there (a folder by mkdir, a file by an exclusive create); when something has taken the name
// since it was chosen, the copy goes to the next free numbered variant instead, and never into what is
// there. Below the top everything is made and opened through the descriptors of the folders made, never
// following a link. The first failure ends the copy with its text; entries finished before it stay, the
// file being written at the failure is removed. A folder that is one of its own ancestors on the way
// down (a link cycle), or the copy's own top, fails with the ELOOP text.
std::expected<std::string, std::string> copy_recursive(const std::string& source, const std::string& target);

// True when `dest` lies in `source` or is it, once both are resolved (links and ".." followed; for a
// `dest` that does not exist yet, through its nearest existing folder).
bool resolves_inside(const std::string& dest, const std::string& source);

}  // namespace velto::file_manager
