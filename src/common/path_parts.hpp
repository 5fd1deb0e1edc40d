// Paths as the file manager's page sends them: byte strings taken apart by "/"-separated components.
// std::filesystem disagrees on trailing separators ("/a/b/" has file name "b" here) and on joining an
// absolute right side, so these are our own. Pure: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// The components: a leading "/" as the root, then the parts between separators; empty parts and "."
// parts are dropped, except a "." at the very start.
std::vector<std::string_view> path_components(std::string_view path);

// The last component when it is a name: none for "", "/", ".", or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path);

// The path without its last component, as a prefix of the path itself: none for "" and "/", "" for a
// single relative name; "/home/user/" gives "/home".
std::optional<std::string_view> parent_path(std::string_view path);

// One "/" between the two, unless the left side is empty or already ends in "/".
std::string join_path(std::string_view left, std::string_view right);

// The path with its file name replaced by `name`, or with `name` appended when it has none.
std::string with_file_name(std::string_view path, std::string_view name);

// Compared component by component, so "a/b/" equals "a/./b" and "/data/photos-old" does not start
// with "/data/photos".
bool same_path(std::string_view a, std::string_view b);
bool path_starts_with(std::string_view path, std::string_view prefix);

}  // namespace velto
