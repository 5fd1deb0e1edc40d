// The blocking bodies of the store's install and listing: file copies, pkexec, the programs folder.
// Safe on any thread; they block until their work is done.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velto::dravik {

// What a Debian package is installed with. By absolute path: PATH is not the administrator's to trust,
// and a pkexec found elsewhere would be handed the package and the password prompt.
struct package_tools {
  std::string pkexec = "/usr/bin/pkexec";
  std::string apt_get = "/usr/bin/apt-get";
};

// An AppImage goes into HOME/Applications ({"exit": 0, "path": …}); a Debian package is installed by
// apt-get through pkexec ({"exit": code, -1 after a signal}). The download (and only it) is removed
// once installed.
std::expected<nlohmann::json, std::string> install_addon_package(const std::string& download_path,
                                                                 const std::string& kind,
                                                                 const package_tools& tools = {});

// Whether install_addon_package takes the download for an AppImage.
bool installs_as_appimage(const std::string& download_path, const std::string& kind);

// The AppImages of HOME/Applications in the folder's own order; empty when there is no such folder.
nlohmann::json list_installed_addons();

// HOME/Applications, or nothing without a usable HOME.
std::optional<std::string> applications_folder();

}  // namespace velto::dravik
