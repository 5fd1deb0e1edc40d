// The platform this app signs in to, as the shared sign-in library takes it, and the stores made for
// it. Any thread.
#pragma once

#include <optional>
#include <string>

#include "shared-signin/src/settings.hpp"
#include "shared-signin/src/store.hpp"

namespace velto {

// The compiled-in panel host and the keyring contract every desktop app of the platform speaks.
const signin::platform_settings& signin_settings();

// The keyring entry of signin_settings().
const signin::vault_ids& vault_entry_ids();

// A store for this app's platform over the folder `dir`, or the folder as signin_dir() gives it now;
// `test_endpoint` only from tests.
signin::signin_store make_signin_store(std::optional<signin::endpoint_override> test_endpoint = std::nullopt);
signin::signin_store make_signin_store(std::string dir,
                                       std::optional<signin::endpoint_override> test_endpoint = std::nullopt);

}  // namespace velto
