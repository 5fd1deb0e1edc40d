// The private temporary folders that streamed downloads are written to. Safe on any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velto::dravik {

inline constexpr std::string_view store_folder = "velto-dravik";
inline constexpr std::string_view update_folder = "velto-update";

// TMPDIR (or /tmp when unset or empty) joined with `subfolder`.
std::string download_folder(std::string_view subfolder);

// Creates, or empties, the file `name` in the slot's folder and gives its full path. The folder is made
// 0700 and must be a real folder of our own: another user who planted a link or a folder there could
// otherwise have us truncate a file of their choosing or swap the package before it is installed.
std::expected<std::string, std::string> create_download_file(std::string_view subfolder,
                                                             const std::string& name);

// Writes every byte, through short writes and interruptions; 0, or the error number that stopped it.
int write_all(int fd, std::string_view bytes);

}  // namespace velto::dravik
