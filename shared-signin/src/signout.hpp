// Sharing on or off, and the sign-out that every desktop app of the platform performs alike.
#pragma once

#include <expected>

#include "shared-signin/src/store.hpp"

namespace velto::signin {

// On unless VELTO_SHARED_SIGNIN holds "0" with blanks around it trimmed. Read afresh at every call.
bool shared_signin_enabled();

enum class signout_failure { busy, no_vault };

// Under the device lock: tells the platform when a record exists (its answer ignored), removes the
// entry and raises the sign-out marker. True when a record existed. A lock or keyring failure leaves the
// marker as it was.
std::expected<bool, signout_failure> sign_out_shared_record(signin_store& store);

}  // namespace velto::signin
