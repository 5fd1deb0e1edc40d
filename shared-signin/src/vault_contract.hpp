// The keyring entry's contract with every other desktop app of the platform. Change nothing here
// without changing every app: an app that differs in any of these no longer finds the shared record.
//
// - Secret Service item in the default collection (the login keyring), found by two string
//   attributes alone: "service" = vault_service_id and "account" = vault_account.
// - Items are matched by those two attributes only, whatever schema name (xdg:schema) another app's
//   client stored with them, so entries written by other clients are found too.
// - Label: vault_label (shown in keyring managers; never matched).
// - Secret: the record's JSON text, UTF-8, content type "text/plain".
#pragma once

#include <string_view>

namespace velto::signin {

// The platform domain reversed, then ".desktop.signin".
inline constexpr std::string_view vault_service_id = "test.velto.desktop.signin";
inline constexpr std::string_view vault_account = "shared";
inline constexpr std::string_view vault_service_attribute = "service";
inline constexpr std::string_view vault_account_attribute = "account";
inline constexpr std::string_view vault_schema_name = "test.velto.desktop.signin.SharedRecord";
inline constexpr std::string_view vault_label = "Velto shared sign-in";

}  // namespace velto::signin
