// What every user of the shared sign-in assembles for its work: the keyring entry, the sign-in folder
// with the lock wait, and an HTTP client of its own.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shared-signin/src/keyring_entry.hpp"
#include "shared-signin/src/net.hpp"
#include "shared-signin/src/record.hpp"

namespace velto::signin {

inline constexpr std::chrono::milliseconds device_lock_wait{3000};

struct signin_store {
  vault_ids ids;
  std::string panel_host;
  std::string dir;
  std::chrono::milliseconds lock_wait = device_lock_wait;
  std::unique_ptr<signin_http_client> client;
};

// For the app's platform, over the folder `dir`; `test_endpoint` only from tests.
signin_store open_signin_store(const platform_settings& platform, std::string dir,
                               std::optional<endpoint_override> test_endpoint = std::nullopt);

// The stored record; nothing when there is no entry or its text is no valid record; the keyring's error
// text when it cannot be read (locked, unreachable).
std::expected<std::optional<SharedRecord>, std::string> load_shared_record(const signin_store& store);

}  // namespace velto::signin
