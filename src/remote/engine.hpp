// The remote-desktop engine: a program of its own, installed beside the shell or on the system.
// Safe on any thread; run_engine blocks until the engine ends.
#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::remote {

// Beside the running executable (in "engine/"), then the two system places, in that order.
std::vector<std::filesystem::path> engine_candidates();

// The first candidate that is a regular file, links followed; looked up afresh each time.
std::optional<std::filesystem::path> locate_engine(const std::vector<std::filesystem::path>& candidates);

// The engine's standard output, trimmed, with APPDIR set to the engine's folder; its exit status and
// standard error are not looked at. An engine that cannot be started gives "<message> (os error N)".
std::expected<std::string, std::string> run_engine(const std::filesystem::path& engine,
                                                   const std::string& argument);

// What "--velto-info" printed, as the page gets it: the last line that begins with "{", read as an
// object (an empty one when it is not valid), marked installed, with no id unless the service runs.
nlohmann::json engine_info(std::string_view output);

}  // namespace velto::remote
