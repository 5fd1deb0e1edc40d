#include "src/signin/commands.hpp"

#include "framework/url.hpp"
#include "shared-signin/src/failures.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signout.hpp"
#include "shared-signin/src/store.hpp"
#include "src/common/unicode_space.hpp"
#include "src/signin/watcher.hpp"

namespace velto::signin {

namespace {

bool own_page(const fw::caller& from, const signin_env& env) {
  return env.is_own_page != nullptr && env.is_own_page(from.window_label, from.origin);
}

// Runs a blocking body on the pool and waits for it; a body that threw gives "worker".
template <class T>
std::expected<T, std::string> on_blocking_pool(fw::async_runtime& runtime,
                                               std::function<std::expected<T, std::string>()> body) {
  try {
    return runtime.spawn_blocking(std::move(body)).get();
  } catch (...) {
    return std::unexpected(std::string("worker"));
  }
}

// Mint without the ticket step is adopt: both end in a record built from a client session.
std::expected<void, std::string> store_session(signin_store& store, std::string_view ticket) {
  auto session = request_client_session(*store.client, ticket);
  if (!session) return std::unexpected(std::string(reason_for(session.error())));
  auto record = new_shared_record(session->user_id, session->refresh_token);
  if (!record || !vault_write(store.ids, shared_record_to_json(*record)))
    return std::unexpected(std::string(reason::no_vault));
  return {};
}

std::expected<void, std::string> write_record(std::string_view verb, signin_store& store,
                                              const std::string& given, std::string_view blank_reason) {
  auto outcome = [&]() -> std::expected<void, std::string> {
    // Only the test is trimmed: the platform gets the text as the page gave it.
    if (trim_unicode_space(given).empty()) return std::unexpected(std::string(blank_reason));
    auto lock = take_device_lock(store.dir, store.lock_wait);
    if (!lock) return std::unexpected(std::string(reason::busy));
    if (verb == "adopt") return store_session(store, given);
    auto ticket = request_sso_ticket(*store.client, given);
    if (!ticket) return std::unexpected(std::string(reason_for(ticket.error())));
    return store_session(store, *ticket);
  }();  // the lock is let go here, before the line
  signin_log(std::string(verb) + ": " + (outcome ? "shared record written" : outcome.error()));
  return outcome;
}

fw::reply write_command(const fw::caller& from, const std::string& given, const signin_env& env,
                        std::expected<void, std::string> (*body)(signin_store&, const std::string&)) {
  if (!own_page(from, env)) return std::unexpected(std::string("no"));
  if (!shared_signin_enabled()) return false;
  auto written = on_blocking_pool<void>(
      env.runtime, [body, platform = env.platform, dir = signin_dir(), given, endpoint = env.endpoint] {
        signin_store store = open_signin_store(platform, dir, endpoint);
        return body(store, given);
      });
  if (!written) return std::unexpected(written.error());
  return true;
}

std::expected<bool, std::string> run_forget_shared_record(const signin_env& env) {
  if (!shared_signin_enabled()) return false;
  return on_blocking_pool<bool>(env.runtime,
                                [platform = env.platform, dir = signin_dir(), endpoint = env.endpoint] {
                                  signin_store store = open_signin_store(platform, dir, endpoint);
                                  return forget_shared_record(store);
                                });
}

}  // namespace

std::expected<void, std::string> mint_shared_record(signin_store& store, const std::string& access) {
  return write_record("mint", store, access, reason::bad_token);
}

std::expected<void, std::string> adopt_shared_record(signin_store& store, const std::string& ticket) {
  return write_record("adopt", store, ticket, reason::bad_ticket);
}

std::expected<bool, std::string> forget_shared_record(signin_store& store) {
  auto removed = sign_out_shared_record(store);
  if (!removed) {
    std::string_view why = removed.error() == signout_failure::busy ? reason::busy : reason::no_vault;
    signin_log("forget: " + std::string(why));
    return std::unexpected(std::string(why));
  }
  signin_log(*removed ? "forget: record removed" : "forget: no record");
  return *removed;
}

fw::reply velto_signin_state(const fw::caller& from, const signin_env& env) {
  if (!own_page(from, env)) return std::unexpected(std::string("no"));
  if (!shared_signin_enabled()) return nlohmann::json{{"signed_in", false}};
  signin_store store = open_signin_store(env.platform, signin_dir(), env.endpoint);
  auto record = load_shared_record(store);
  return nlohmann::json{{"signed_in", record && record->has_value()}};
}

fw::reply velto_signin_mint(const fw::caller& from, const std::string& access, const signin_env& env) {
  return write_command(from, access, env, mint_shared_record);
}

fw::reply velto_signin_share(const fw::caller& from, const std::string& ticket, const signin_env& env) {
  return write_command(from, ticket, env, adopt_shared_record);
}

fw::reply velto_signin_forget(const signin_env& env) {
  auto removed = run_forget_shared_record(env);
  if (!removed) return std::unexpected(removed.error());
  return *removed;
}

fw::reply velto_signin_forget_here(const fw::caller& from, const signin_env& env) {
  if (!own_page(from, env)) return std::unexpected(std::string("no"));
  std::unique_lock own(own_signout);
  auto removed = run_forget_shared_record(env);
  if (!removed) return std::unexpected(removed.error());
  // This app's own sign-out: the watcher must not take it for one from elsewhere.
  last_signed_out_at.exchange(read_signed_out_at(signin_dir()));
  own.unlock();
  signin_log("forget: this app clears its cookies now");
  if (env.clear_then_load) {
    std::optional<std::string> target;
    if (fw::parse_url(env.panel_url)) target = std::string(env.panel_url);
    (void)env.clear_then_load(from.webview_label, target);
  }
  return *removed;
}

}  // namespace velto::signin
