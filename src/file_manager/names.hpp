// Free names for new entries: the proposed name, else "stem (n).ext" for the first n from 2 that is
// free, so that nothing that exists is touched. Main thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velto::file_manager {

inline constexpr int last_variant = 9999;

// The path with its file name numbered: "report.txt" gives "report (2).txt", ".bashrc" ".bashrc (2)".
std::string numbered_variant(std::string_view path, int number);

// A path is taken when its status can be read with links followed (a broken link is free).
bool is_taken(const std::string& path);

// The first free one of the path and its variants up to `last`; "File exists (os error 17)" when
// every one is taken.
std::expected<std::string, std::string> free_destination(std::string_view path, int last = last_variant);

// The same, creating the entry with `make` (which gives 0 or an error number): a name that turns out
// taken when `make` runs (EEXIST: a broken link, or a race) moves on to the next variant, since the
// create never follows or replaces what is there.
std::expected<std::string, std::string> create_at_free_name(
    std::string_view path, const std::function<int(const std::string&)>& make, int last = last_variant);

// Creates the folder and every missing folder above it; an existing folder is no error. 0 or errno.
int make_folders(const std::string& path);

// Renames `from` to `to`, never replacing what is at `to`: 0, or the error number (EEXIST when `to` is
// taken). Where the file system refuses RENAME_NOREPLACE: by a hard link and the old name's unlink, or
// where no link can be made (a folder) by a rename after a look at `to`.
int rename_no_replace(const std::string& from, const std::string& to);

// The call rename_no_replace makes for its renames (with the flag, and without it after the look),
// replaceable so that tests can play a file system that refuses the flag; gives back the one it
// replaces.
using renameat2_call = int (*)(int, const char*, int, const char*, unsigned int);
renameat2_call use_renameat2(renameat2_call call);

}  // namespace velto::file_manager
