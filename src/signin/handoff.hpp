// The start-up hand-off: takes the sign-in another desktop app of the platform left in the keyring,
// refreshes it once, stores the rotated record and mints a ticket for the panel's web session. Main
// thread, before any window exists; it blocks for the lock and the network, and never stops the start.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shared-signin/src/store.hpp"

namespace velto::signin {

// Writes its one line and gives the start URL: the session hand-off URL when it worked, else the
// runtime panel URL. `make_store` is called only when sharing is on.
std::string run_signin_handoff(const std::function<signin_store()>& make_store, std::string_view panel_url);

}  // namespace velto::signin
