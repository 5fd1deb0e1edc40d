#include "src/signin/settings.hpp"

#include "config/panel.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace velto::signin {

const platform_settings& app_platform_settings() {
  // Change none of the keyring names without changing every app of the platform.
  static const platform_settings settings{
      .panel_host = std::string(panel_host),
      .vault = {.service = "test.velto.desktop.signin",  // the platform domain reversed + ".desktop.signin"
                .account = "shared",
                .service_attribute = "service",
                .account_attribute = "account",
                .schema_name = "test.velto.desktop.signin.SharedRecord",
                .label = "Velto shared sign-in"},
  };
  return settings;
}

const vault_ids& vault_entry_ids() {
  return app_platform_settings().vault;
}

signin_store make_signin_store(std::optional<endpoint_override> test_endpoint) {
  return make_signin_store(signin_dir(), std::move(test_endpoint));
}

signin_store make_signin_store(std::string dir, std::optional<endpoint_override> test_endpoint) {
  return make_signin_store(app_platform_settings(), std::move(dir), std::move(test_endpoint));
}

}  // namespace velto::signin
