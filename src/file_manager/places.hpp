// The file manager's starting points: home and the user's standard folders, the root and the mounted
// volumes. Built from texts the caller has read, so tests give fixture texts. Main thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velto::file_manager {

// `home` is "" when HOME is unset or not text; `user_dirs` is the user-directories file ("" when it is
// missing or not UTF-8); `mounts` the kernel's mounts table. Looks up which candidate folders exist.
nlohmann::json roots_from(std::string_view home, std::string_view user_dirs, std::string_view mounts);

// A mount point field with the kernel's escapes of blank, tab, newline and backslash decoded.
std::string decode_mount_point(std::string_view field);

// The whole file, or "" when it cannot be read.
std::string read_whole_file(const std::string& path);

}  // namespace velto::file_manager
