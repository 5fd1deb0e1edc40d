#include "config/app_context.hpp"

#include <memory>
#include <utility>

#include "config/panel.hpp"
#include "config/window_icon.hpp"

namespace velto {

namespace {

constexpr const char* product_name = "Velto-system-monitor";
constexpr const char* version_text = VELTO_VERSION;

app_config make_config() {
  app_config config;
  config.product_name = product_name;
  config.version = version_text;
  config.identifier = "test.velto.desktop.system-monitor";
  config.frontend_dir = VELTO_FRONTEND_DIR;
  config.packaging_icons = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"};
  // Setup creates the splash and main windows itself, so the framework must open none.
  config.windows = {};
  config.global_page_api = true;
  config.content_security_policy = std::nullopt;
  return config;
}

}  // namespace

std::expected<app_context, std::string> build_app_context(asset_record assets) {
  app_context context;
  context.config = make_config();
  context.assets = std::move(assets);
  auto version = parse_semver(version_text);
  if (!version) return std::unexpected(version.error());
  context.package = {
      .name = product_name,
      .version = std::move(*version),
      .authors = "Velto",
      .description = "Velto desktop standalone \u2014 system-monitor",
      .code_package = "velto_system_monitor",
  };
  context.default_icon = {window_icon_size, window_icon_size, window_icon_rgba()};
  // The grant is resolved through the manifests, so they come first.
  context.access.manifests = build_manifest_table();
  auto grant =
      build_access_grant(context.access.manifests,
                         {std::string(panel_host), std::string(sibling_host), std::string(platform_domain)});
  if (!grant) return std::unexpected(grant.error());
  context.access.grant = std::move(*grant);
  return context;
}

fw::app_definition framework_definition(app_context context) {
  // Shared, not copied: the framework may copy its definition, and the grant is the largest table.
  auto grant = std::make_shared<const access_grant>(std::move(context.access.grant));
  return {
      .identity = {.name = std::move(context.config.product_name),
                   .version = std::move(context.config.version),
                   .identifier = std::move(context.config.identifier)},
      .icon = context.default_icon,
      .assets = [table = context.assets.table](std::string_view path) { return asset_lookup(table, path); },
      .admit =
          [grant](std::string_view command, std::string_view webview_label, std::string_view window_label,
                  std::string_view origin) {
            return admit(*grant, command, webview_label, window_label, origin) != nullptr;
          },
  };
}

}  // namespace velto
