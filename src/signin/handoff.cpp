#include "src/signin/handoff.hpp"

#include "shared-signin/src/failures.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signout.hpp"
#include "shared-signin/src/url.hpp"
#include "src/signin/watcher.hpp"

namespace velto::signin {

namespace {

// Steps from the lock to the ticket; the lock is held while this runs and let go when it returns.
std::expected<std::string, std::string_view> hand_off(signin_store& store, std::string_view panel_url) {
  auto lock = take_device_lock(store.dir, store.lock_wait);
  if (!lock) return std::unexpected(reason::busy);
  auto record = load_shared_record(store);
  if (!record) return std::unexpected(reason::no_vault);
  if (!*record) return std::unexpected(reason::no_record);
  auto refreshed = refresh_session(*store.client, (*record)->refresh_token);
  if (!refreshed) {
    if (refreshed.error() != platform_error::refused) return std::unexpected(reason::offline);
    (void)vault_delete(store.ids);
    return std::unexpected(reason::refused);
  }
  auto rotated = new_shared_record((*record)->user_id, refreshed->refresh_token);
  if (!rotated || !vault_write(store.ids, shared_record_to_json(*rotated)))
    return std::unexpected(reason::no_vault);
  auto ticket = request_sso_ticket(*store.client, refreshed->token);
  if (!ticket) {
    if (ticket.error() != platform_error::refused) return std::unexpected(reason::offline);
    (void)vault_delete(store.ids);
    return std::unexpected(reason::refused);
  }
  return session_handoff_url(store.panel_host, *ticket, normalize_next_path(panel_url));
}

}  // namespace

std::string run_signin_handoff(const std::function<signin_store()>& make_store, std::string_view panel_url) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return std::string(panel_url);
  }
  signin_store store = make_store();
  // Before the lock, so that even a busy start reacts only to later sign-outs.
  last_signed_out_at.exchange(read_signed_out_at(store.dir));
  auto start_url = hand_off(store, panel_url);
  if (!start_url) {
    signin_log("start: own sign-in (" + std::string(start_url.error()) + ")");
    return std::string(panel_url);
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return *start_url;
}

}  // namespace velto::signin
