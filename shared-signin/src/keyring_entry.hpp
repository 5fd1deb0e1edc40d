// The one keyring entry that holds the shared record's text, in the desktop's Secret Service. Each call
// is one blocking exchange over D-Bus; none prompts to unlock (that would stall the caller's thread), so a
// locked item or collection is a failure at once. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "shared-signin/src/settings.hpp"

namespace velto::signin {

// The entry's text, nothing when there is no entry, or the store's error text.
std::expected<std::optional<std::string>, std::string> vault_read(const vault_ids& ids);
// Creates the entry or replaces its text.
std::expected<void, std::string> vault_write(const vault_ids& ids, const std::string& text);
// Removes the entry; no entry is success.
std::expected<void, std::string> vault_delete(const vault_ids& ids);

}  // namespace velto::signin
