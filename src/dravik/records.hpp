// The pure rules of store installs and the self-update: installer names, the progress payload, the
// names and versions of installed programs. Safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velto::dravik {

// The page's file name reduced to a bare name of [A-Za-z0-9._-] without leading or trailing dots, at
// most 128 bytes, that ends in an installer kind we know; the case of its letters is kept.
std::expected<std::string, std::string> clean_installer_name(std::string_view filename);

// -1 without a total; else the share in whole percent, halves away from zero, never above 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The "velto://update-progress" payload as JSON text, members in the order pages read them.
std::string update_progress_text(std::uint64_t received, std::uint64_t total);

// A listing's entry for a file of the programs folder: key, location, name and version.
nlohmann::json installed_addon_entry(std::string_view folder, std::string_view file_name);
// The first run of digits and dots that begins with a digit and holds a dot, its dots trimmed.
std::string addon_version(std::string_view file_name);

std::string ascii_lower(std::string_view text);
bool ends_with_ascii_ci(std::string_view text, std::string_view lower_suffix);

}  // namespace velto::dravik
