// The application context: what the application is, assembled once at start and read-only afterwards.
// The web-view framework gets its own view of it from framework_definition().
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/access_grant.hpp"
#include "config/asset_table.hpp"
#include "config/permissions.hpp"
#include "config/semver.hpp"
#include "framework/app_definition.hpp"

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

using window_icon_image = fw::window_icon;

// The framework checks every page call against the grant; the manifests stay as the data it came from.
struct access_control {
  manifest_table manifests;
  access_grant grant;
};

struct app_context {
  app_config config;
  asset_record assets;
  window_icon_image default_icon;
  package_info package;
  access_control access;
};

// Fails only when the compiled-in version text does not parse or a compiled-in grant pattern does not
// compile.
std::expected<app_context, std::string> build_app_context(asset_record assets);

// What the framework runs the application from: the identity, the icon, the embedded assets and the
// grant as its admission rule.
fw::app_definition framework_definition(app_context context);

}  // namespace velto
