/*
 * Builds the platform settings once and opens each store made here with them, so these stores
 * share one panel host and one set of keyring names.
 */
#include "src/main/signin_settings.hpp"

#include "config/panel.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace velto {

// Built on the first call, which the language makes safe from several threads at once; the
// reference stays valid until static objects are destroyed at exit.
const signin::platform_settings& signin_settings() {
  // Change none of the keyring names without changing every app of the platform.
  static const signin::platform_settings settings{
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

const signin::vault_ids& vault_entry_ids() {
  return signin_settings().vault;
}

signin::signin_store make_signin_store(std::optional<signin::endpoint_override> test_endpoint) {
  // The folder is looked up anew on each call; two arguments select the overload below.
  return make_signin_store(signin::signin_dir(), std::move(test_endpoint));
}

signin::signin_store make_signin_store(std::string dir,
                                       std::optional<signin::endpoint_override> test_endpoint) {
  return signin::open_signin_store(signin_settings(), std::move(dir), std::move(test_endpoint));
}

}  // namespace velto
