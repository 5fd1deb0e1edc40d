// The blocking bodies of the store's install and listing: file copies, pkexec, the programs folder.
// Safe on any thread; they block until their work is done.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velto::dravik {

// An AppImage goes into HOME/Applications ({"exit": 0, "path": …}); a Debian package is installed by
// apt-get through pkexec ({"exit": code, -1 after a signal}). The download is removed once installed.
std::expected<nlohmann::json, std::string> install_addon_package(const std::string& download_path,
                                                                 const std::string& kind);

// The AppImages of HOME/Applications in the folder's own order; empty when there is no such folder.
nlohmann::json list_installed_addons();

// HOME/Applications, or nothing without a usable HOME.
std::optional<std::string> applications_folder();

}  // namespace velto::dravik
