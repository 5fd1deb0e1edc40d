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

// Creates a new empty file `name` in a folder of its own inside the slot's folder and gives its full
// path (…/velto-dravik/dl-XXXXXX/name). The slot's folder is made 0700 and must be a real folder of our
// own: another user who planted a link or a folder there could otherwise have us write a file of their
// choosing. The folder of its own keeps each download apart: a later begin of the same name, even one
// during an install, never reaches a file that an installer is about to read.
std::expected<std::string, std::string> create_download_file(std::string_view subfolder,
                                                             const std::string& name);

// Deletes the download and the folder made for it (failures ignored: nothing is left to do about them).
void remove_download(const std::string& path);

}  // namespace velto::dravik
