// The shells the terminal page offers: the user's own first, then the system's login shells, each
// existing path once. Safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace velto::terminal {

// Appends {id, name, path} for `path` unless it does not exist (links followed) or is already listed.
void add_shell_entry(std::set<std::string>& listed, nlohmann::json& shells, const std::string& path);

// SHELL (or "/bin/bash" when unset), then the lines of `shells_file` that name a usable shell; a file
// that cannot be read or is not UTF-8 adds none.
nlohmann::json list_shells(const std::string& shells_file);

}  // namespace velto::terminal
