// The application context: everything the web-view framework needs to know about the application,
// assembled once at start and read-only afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/asset_table.hpp"
#include "config/semver.hpp"

namespace velto {

struct app_config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dir;
  std::vector<std::string> packaging_icons;
  std::vector<std::string> windows;  // the framework opens none by itself
  bool global_page_api = true;
  std::optional<std::string> content_security_policy;
};

struct package_info {
  std::string name;
  semver version;
  std::string authors;
  std::string description;
  std::string code_package;
};

struct window_icon_image {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct app_context {
  app_config config;
  asset_record assets;
  window_icon_image default_icon;
  package_info package;
};

// Fails only when the compiled-in version text does not parse.
std::expected<app_context, std::string> build_app_context(asset_record assets);

}  // namespace velto
