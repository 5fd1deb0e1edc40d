// The velto_signin_ commands: whether a shared record is stored, minting one from the page's platform
// session or adopting one from a ticket, and signing out everywhere. velto_signin_state runs on the main
// thread; the others on the async runtime's workers, their keyring and web work on its blocking pool.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"
#include "framework/runtime.hpp"
#include "shared-signin/src/settings.hpp"
#include "shared-signin/src/store.hpp"

namespace velto::signin {

struct signin_env {
  fw::async_runtime& runtime;
  const platform_settings& platform;  // the app's: its panel host and keyring names
  std::string_view panel_url;         // the compiled-in one: forget-here goes there
  // Clears the platform's web sessions (every site's data; the embedded page keeps its storage, the
  // user's settings) and then loads the URL (when given) in the web view with this label.
  std::function<bool(std::string label, std::optional<std::string> url)> clear_then_load;
  std::optional<endpoint_override> endpoint;  // tests only
  // Whether a call from this window and frame origin comes from the app's own page: the app decides.
  // Left empty, no call is.
  bool (*is_own_page)(std::string_view window_label, std::string_view origin) = nullptr;
};

fw::reply velto_signin_state(const fw::caller& from, const signin_env& env);
fw::reply velto_signin_mint(const fw::caller& from, const std::string& access, const signin_env& env);
fw::reply velto_signin_share(const fw::caller& from, const std::string& ticket, const signin_env& env);
fw::reply velto_signin_forget(const signin_env& env);
fw::reply velto_signin_forget_here(const fw::caller& from, const signin_env& env);

// The blocking bodies, each over a store of its own, with one log line; a reason word on failure.
std::expected<void, std::string> mint_shared_record(signin_store& store, const std::string& access);
std::expected<void, std::string> adopt_shared_record(signin_store& store, const std::string& ticket);
std::expected<bool, std::string> forget_shared_record(signin_store& store);

}  // namespace velto::signin
