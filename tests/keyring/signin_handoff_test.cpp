// The start-up hand-off and the sign-out against the session's keyring and a scripted HTTPS stand-in
// of the platform; the keyring is looked at afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/panel.hpp"
#include "shared-signin/src/keyring_entry.hpp"
#include "shared-signin/src/record.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signout.hpp"
#include "shared-signin/src/url.hpp"
#include "src/signin/handoff.hpp"
#include "src/signin/watcher.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/signin_fixture.hpp"
#include "tests/support/stream_capture.hpp"

namespace velto::signin {
namespace {

using namespace std::chrono_literals;
using test::route_plan;
namespace fs = std::filesystem;

// Runs the start-up hand-off and the sign-out against the real keyring entry, with a scripted
// server answering the platform calls. It then compares the line on standard error, the start URL,
// the requests received and what is still stored. The cases share one keyring entry, the lock and
// marker files under dir, and last_signed_out_at, so each one sets up the record it needs before
// the call. A hand-off that gets no ticket must still return a usable start URL, which is
// compiled_panel_url.
const std::string old_token = "old-refresh-token-0123";
const std::string stored_text =
    R"({"v":1,"user_id":"alice","refresh_token":")" + old_token + R"(","updated_at":1})";
// The two tokens have separate uses: token authorises the ticket request that follows, and
// refreshToken replaces the one in the keyring.
const std::string rotated = R"({"token":"fresh-access","refreshToken":"rotated-token-4567"})";
const std::string ticket = R"({"ticket":"ticket-0123456789ab"})";

class SigninStore : public test::signin_keyring_test {
 protected:
  static std::optional<std::string> stored_token() {
    // No record becomes nullopt, so one EXPECT_EQ can cover "gone" as well as "holds this token".
    auto record = stored();
    return record ? std::optional(record->refresh_token) : std::nullopt;
  }

  // Runs the hand-off against `server`: its standard error, and the start URL.
  static std::pair<std::string, std::string> hand_off(const test::scripted_https_server& server) {
    std::string start;
    // Headers and body get 1.5 s each, so a route that delays its answer by 3 s counts as a
    // timeout.
    auto endpoint = server.endpoint(1500ms, 1500ms);
    std::string err = test::capture_streams({STDERR_FILENO}, [&] {
      // The URL is handed out through the capture because capture_streams returns only the text
      // that was written.
      start = run_signin_handoff([&] { return make_signin_store(endpoint); }, compiled_panel_url);
    });
    return {err, start};
  }
};

TEST_F(SigninStore, HandoffRotatesTheRecordAndBuildsTheSessionUrl) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  test::scripted_https_server server(
      {{"/api/auth/refresh", {200, rotated}}, {"/api/sso/ticket", {200, ticket}}});
  auto [err, start] = hand_off(server);
  EXPECT_EQ(err, "[velto-signin] start: shared session \u2192 ticket hand-off\n");
  // The expected URL comes from session_handoff_url too, so this pins the host, the ticket and the
  // start path that go into it. The ticket is the one from the second reply.
  EXPECT_EQ(start, session_handoff_url(panel_host, "ticket-0123456789ab",
                                       "/app/system-monitor?standalone=1&sv=1.0.0.8"));
  EXPECT_EQ(stored_token(), "rotated-token-4567");
  // The lock file must be gone after success as well as after failure, or the next hand-off or
  // sign-out would report busy.
  EXPECT_FALSE(fs::exists(dir + "/device.lock"));

  auto requests = server.requests();
  // Exactly two calls, and their order matters: the ticket request carries the access token that
  // only the refresh reply supplies. ASSERT, because the indexing below needs both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/auth/refresh");
  EXPECT_EQ(nlohmann::json::parse(requests[0]["body"].get<std::string>()),
            nlohmann::json({{"refreshToken", old_token}}));
  EXPECT_EQ(requests[1]["path"], "/api/sso/ticket");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer fresh-access");
}

TEST_F(SigninStore, HandoffFailuresAndWhatStaysStored) {
  // The rows follow one pattern. A 401 or 403 from either call is "refused" and removes the
  // record, while other failed calls keep the newest token stored. That is old_token if the
  // refresh failed, but rotated-token-4567 if only the ticket failed, because the rotated token is
  // stored before the ticket is requested. An empty refreshToken cannot be stored, so that row
  // ends in "no-vault" with old_token still in place.
  struct row {
    const char* name;
    // The member called ticket hides the constant only inside this struct; the initialisers after
    // its closing brace use the JSON text.
    route_plan refresh, ticket;
    const char* reason;
    std::optional<std::string> token_after;  // nothing: the record is gone
  } rows[] = {
      {"refresh 401", {401, ""}, {200, ticket}, "refused", std::nullopt},
      {"refresh 403", {403, ""}, {200, ticket}, "refused", std::nullopt},
      {"refresh 500", {500, rotated}, {200, ticket}, "offline", old_token},
      {"refresh not JSON", {200, "<html>"}, {200, ticket}, "offline", old_token},
      {"refresh without a token",
       {200, R"({"refreshToken":"rotated-token-4567"})"},
       {200, ticket},
       "offline",
       old_token},
      {"rotated token empty",
       {200, R"({"token":"a","refreshToken":""})"},
       {200, ticket},
       "no-vault",
       old_token},
      {"ticket 403", {200, rotated}, {403, ""}, "refused", std::nullopt},
      {"ticket 500", {200, rotated}, {500, ticket}, "offline", "rotated-token-4567"},
      {"ticket too slow", {200, rotated}, {200, ticket, 3}, "offline", "rotated-token-4567"},
      {"ticket too short", {200, rotated}, {200, R"({"ticket":"abc"})"}, "offline", "rotated-token-4567"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Written again for each row, since the row before may have removed the record or changed its
    // token.
    ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
    test::scripted_https_server server({{"/api/auth/refresh", r.refresh}, {"/api/sso/ticket", r.ticket}});
    auto [err, start] = hand_off(server);
    EXPECT_EQ(err, "[velto-signin] start: own sign-in (" + std::string(r.reason) + ")\n");
    EXPECT_EQ(start, compiled_panel_url);
    EXPECT_EQ(stored_token(), r.token_after);
    EXPECT_FALSE(fs::exists(dir + "/device.lock"));
    // Nothing secret in the line.
    for (const char* secret : {"old-refresh", "rotated-token", "fresh-access", "ticket-0123"})
      EXPECT_EQ(err.find(secret), std::string::npos);
  }
}

TEST_F(SigninStore, HandoffWithoutRecordLockOrSharing) {
  // One server serves all three parts of this test, and its request list must still be empty at
  // the end: no-record, busy and off each stop before any call.
  test::scripted_https_server server(
      {{"/api/auth/refresh", {200, rotated}}, {"/api/sso/ticket", {200, ticket}}});
  auto [none, start] = hand_off(server);
  EXPECT_EQ(none, "[velto-signin] start: own sign-in (no-record)\n");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(dir + "/device.lock"));

  // Held by another app: busy, and still the marker at start is what this app has seen.
  fs::create_directories(dir);
  // The temporary stream is flushed and closed at the end of the statement, so the hand-off finds
  // the complete file.
  std::ofstream(dir + "/signed-out-at") << "1234\n";
  std::ofstream(dir + "/device.lock") << "1\n";
  // A value unlike the marker's 1234, so the check below shows that the marker was read even
  // though the lock was held.
  last_signed_out_at = 99;
  // With a record present, the result can only be explained by the lock, not by an empty keyring.
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  auto [busy, after_busy] = hand_off(server);
  EXPECT_EQ(busy, "[velto-signin] start: own sign-in (busy)\n");
  EXPECT_EQ(last_signed_out_at.load(), 1234);
  EXPECT_TRUE(fs::exists(dir + "/device.lock"));  // the other app's
  fs::remove(dir + "/device.lock");

  // The spaces are deliberate: " 0 " must switch sharing off just as "0" does.
  setenv("VELTO_SHARED_SIGNIN", " 0 ", 1);
  // The marker moves to 5678, yet last_signed_out_at has to stay at 1234: with sharing off the
  // hand-off does not take the marker over.
  std::ofstream(dir + "/signed-out-at") << "5678\n";
  auto [off, after_off] = hand_off(server);
  EXPECT_EQ(off, "[velto-signin] start: off\n");
  EXPECT_EQ(after_off, compiled_panel_url);
  EXPECT_EQ(last_signed_out_at.load(), 1234);
  EXPECT_EQ(stored_token(), old_token);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SigninStore, SignOutTellsThePlatformOnceAndRaisesTheMarker) {
  // Logout answers 500 throughout, so each success below shows that the platform's reply does not
  // decide the result.
  test::scripted_https_server server({{"/api/auth/logout", {500, ""}}});
  auto store = make_signin_store(dir, server.endpoint());
  auto none = sign_out_shared_record(store);
  // The result has two layers: the outer one says whether the sign-out worked, the inner bool
  // whether there was a record to remove.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto first = read_signed_out_at(dir);
  EXPECT_GT(first, 0);
  // Without a record there is no refresh token to send, so the platform is not called, though the
  // marker has been raised.
  EXPECT_TRUE(server.requests().empty());

  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  auto removed = sign_out_shared_record(store);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  // Strictly greater: a second sign-out has to be distinguishable from the first, even when it
  // follows at once.
  EXPECT_GT(read_signed_out_at(dir), first);
  EXPECT_EQ(stored_token(), std::nullopt);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared as text, not as parsed JSON, so the order of the keys counts here.
  EXPECT_EQ(requests[0]["body"], R"({"refreshToken":")" + old_token + R"(","everywhere":true})");

  // The platform out of reach changes nothing.
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  // Only the port changes; the rest of the override stays as the working server gave it.
  endpoint_override closed = server.endpoint();
  closed.port = test::closed_loopback_port();
  auto offline_store = make_signin_store(dir, closed);
  auto offline = sign_out_shared_record(offline_store);
  ASSERT_TRUE(offline);
  EXPECT_TRUE(*offline);
  EXPECT_EQ(stored_token(), std::nullopt);

  // A damaged entry is no record, and goes.
  ASSERT_TRUE(vault_write(vault_entry_ids(), "damaged"));
  auto damaged = sign_out_shared_record(store);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(*damaged);
  // Reads the raw entry, because stored_token() goes by records and the point here is that the
  // damaged text itself is gone.
  EXPECT_FALSE(*vault_read(vault_entry_ids()));
}

TEST_F(SigninStore, BusySignOutLeavesRecordAndMarker) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  fs::create_directories(dir);
  // A known marker value, so that a sign-out which raised it before getting the lock would show
  // up.
  std::ofstream(dir + "/signed-out-at") << "42\n";
  std::ofstream(dir + "/device.lock") << "1\n";
  auto store = make_signin_store(dir);
  auto busy = sign_out_shared_record(store);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), signout_failure::busy);
  EXPECT_EQ(read_signed_out_at(dir), 42);
  EXPECT_EQ(stored_token(), old_token);
}

// Runs only with DBUS_SESSION_BUS_ADDRESS pointing nowhere (its own ctest entry): a keyring that cannot
// be read is no-vault, never taken for a missing record, and the lock is let go.
TEST(HandoffUnreachable, KeyringThatCannotBeReadIsNoVault) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || std::string(bus) != "unix:path=/nonexistent") GTEST_SKIP() << "needs an unreachable bus";
  test::environment_guard guard{"VELTO_SIGNIN_DIR", "VELTO_SHARED_SIGNIN"};
  std::string root = test::make_temp_folder("velto-signin");
  std::string dir = root + "/signin";
  setenv("VELTO_SIGNIN_DIR", dir.c_str(), 1);
  unsetenv("VELTO_SHARED_SIGNIN");
  test::scripted_https_server server(
      {{"/api/auth/refresh", {200, rotated}}, {"/api/sso/ticket", {200, ticket}}});
  std::string start;
  // The same steps as hand_off, repeated because this test does not use the SigninStore fixture.
  auto endpoint = server.endpoint(1500ms, 1500ms);
  std::string err = test::capture_streams({STDERR_FILENO}, [&] {
    start = run_signin_handoff([&] { return make_signin_store(endpoint); }, compiled_panel_url);
  });
  EXPECT_EQ(err, "[velto-signin] start: own sign-in (no-vault)\n");
  EXPECT_EQ(start, compiled_panel_url);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(dir + "/device.lock"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace velto::signin
