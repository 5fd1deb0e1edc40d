// The velto_signin_ commands through the real dispatcher, against the session's keyring and a scripted
// HTTPS stand-in of the platform: callers, the sharing switch, each failure, the lines they log.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/panel.hpp"
#include "framework/errors.hpp"
#include "framework/url.hpp"
#include "shared-signin/src/keyring_entry.hpp"
#include "shared-signin/src/record.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "src/main/dispatcher.hpp"
#include "src/signin/watcher.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/signin_fixture.hpp"
#include "tests/support/stream_capture.hpp"

namespace velto::signin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::route_plan;
namespace fs = std::filesystem;

// The tests tell what became of the record by its user: "alice" means the stored one was left
// alone, "bob" (from `session` below) that a command wrote a new one.
const std::string stored_text =
    R"({"v":1,"user_id":"alice","refresh_token":"old-refresh-token-0123","updated_at":1})";
const std::string ticket = R"({"ticket":"ticket-0123456789ab"})";
const std::string session =
    R"({"user":{"id":"bob"},"token":"session-access","refreshToken":"bob-refresh-token-99"})";

// The page the app carries itself. The origin is the URL without its path, and it is the origin
// that admits the page.
const fw::caller own_page{"main", "main", "vlapp://localhost/index.html", "vlapp://localhost"};

// A call from the page at `url`, its origin set as the engine sets it.
fw::caller page(const char* label, const char* url) {
  // A URL that does not parse gets "null", the text engines use for an opaque origin.
  auto parsed = fw::parse_url(url);
  return fw::caller{label, label, url, parsed ? parsed->origin() : "null"};
}

// A call whose frame's origin and view's current address differ: a navigation under way, or a frame.
fw::caller moved(const char* url, const char* origin) {
  // Nothing is derived here, so the address and the origin can contradict each other.
  return fw::caller{"main", "main", url, origin};
}

// Runs commands through dispatch() as a page would. Each call gets a new dispatch_env, while
// `states`, `runtime` and `clears` last for the whole test, so counts of clears add up over its
// calls.
class SigninCommands : public test::signin_keyring_test {
 protected:
  // One request to clear a view and load a page, noted down instead of carried out.
  struct cleared {
    std::string label;
    std::optional<std::string> url;
  };

  // Dispatches one call and waits for its answer; `log` gets what was written to standard error.
  fw::reply call(const std::string& name, json body, const fw::caller& from,
                 const test::scripted_https_server* server = nullptr, std::string* log = nullptr) {
    // The answer may come from another thread, so it is handed over under a lock.
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<fw::reply> got;
    // The capture spans both the dispatch and the wait, so a line counts only when it is written
    // before the answer arrives.
    std::string err = test::capture_streams({STDERR_FILENO}, [&] {
      // Notifying with the lock still held keeps the waiting side from returning, and destroying
      // the condition variable, before notify_all is done.
      fw::responder respond(name, [&](fw::reply r) {
        std::lock_guard lock(mutex);
        got = std::move(r);
        answered.notify_all();
      });
      fw::call c{name, std::move(body), from, nullptr, std::move(respond)};
      fw::window_access windows;
      // Stands in for the real window and reports success. The tests look at `clears` right after
      // the answer, so a command has to clear the view before it replies.
      windows.clear_sites_then_load = [this](std::string label, std::optional<std::string> url) {
        std::lock_guard lock(clears_mutex);
        clears.push_back({std::move(label), std::move(url)});
        return true;
      };
      dispatch_env env{states, runtime, compiled_panel_url, windows};
      // Without a server the endpoint keeps its default. Tests that count requests must therefore
      // pass theirs on every call they mean to count.
      if (server) env.signin_endpoint = server->endpoint(1500ms, 1500ms);
      EXPECT_TRUE(dispatch(c, env));
      std::unique_lock lock(mutex);
      // The predicate also covers an answer that came before the wait began; 20 s bounds a command
      // that never replies.
      EXPECT_TRUE(answered.wait_for(lock, 20s, [&] { return got.has_value(); }));
    });
    // The text is replaced, not appended: after several calls with the same `log`, it holds the
    // lines of the last one only.
    if (log) *log = err;
    // An unanswered call becomes an ordinary error reply, so the caller's comparison fails with a
    // readable text.
    return got.value_or(std::unexpected(std::string("no answer")));
  }

  // A missing record gives nullopt, which is how the forget tests see that it is gone.
  static std::optional<std::string> stored_user() {
    auto record = stored();
    return record ? std::optional(record->user_id) : std::nullopt;
  }

  fw::state_registry states;
  fw::async_runtime runtime;
  std::mutex clears_mutex;
  std::vector<cleared> clears;
};

// The whole refusal a foreign page gets: no hint of which check turned it away.
fw::reply no() {
  return std::unexpected(std::string("no"));
}

// Scheme, host and window label each have a row that fails on that point alone. The last three
// rows show that the origin decides and not the address: a b.velto.test address with the app's
// origin is admitted, the app's address with a b.velto.test origin is not.
TEST_F(SigninCommands, OnlyTheOwnPageMayAsk) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  struct row {
    fw::caller from;
    bool own;
  } rows[] = {
      {own_page, true},
      {page("main", "https://a.velto.test/app/system-monitor?x=1"), true},
      {page("main", "http://a.velto.test/app/system-monitor"), false},
      {page("main", "https://b.velto.test/app/system-monitor"), false},
      {page("splash", "vlapp://localhost/splash.html"), false},
      {page("velto-other", "vlapp://localhost/index.html"), false},
      {moved("vlapp://localhost/index.html", "https://b.velto.test"), false},
      {moved("vlapp://localhost/index.html", "null"), false},
      {moved("https://b.velto.test/", "vlapp://localhost"), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.from.window_label + " " + r.from.url + " from " + r.from.origin);
    std::string log;
    EXPECT_EQ(call("velto_signin_state", json::object(), r.from, nullptr, &log),
              r.own ? fw::reply(json{{"signed_in", true}}) : no());
    // A refused page must not reach any command that writes, and its refused forget-here leaves no
    // line in the log.
    if (!r.own) {
      EXPECT_EQ(call("velto_signin_mint", json{{"access", "tok"}}, r.from), no());
      EXPECT_EQ(call("velto_signin_share", json{{"ticket", "t"}}, r.from), no());
      EXPECT_EQ(call("velto_signin_forget_here", json::object(), r.from, nullptr, &log), no());
      EXPECT_EQ(log, "");
    }
  }
  // The argument is read before the caller is looked at.
  auto foreign = page("main", "https://b.velto.test/");
  EXPECT_EQ(call("velto_signin_mint", json::object(), foreign),
            fw::reply(std::unexpected(fw::errors::missing_key("velto_signin_mint", "access"))));
  // Position 0 means that the error begins with this text; the rest of the message is left open.
  EXPECT_EQ(call("velto_signin_share", json{{"ticket", 5}}, foreign).error().find("invalid args `ticket`"),
            0u);
  // The refused mint, share and forget-here calls above changed neither the record nor a view.
  EXPECT_EQ(stored_user(), "alice");
  EXPECT_TRUE(clears.empty());
}

// Sharing is off only when the variable is "0" once surrounding white space is dropped. Off is not
// an error: state says signed out although a record is stored, and the other commands answer
// false.
TEST_F(SigninCommands, SharingSwitch) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  // Every route would succeed, so a request sent by mistake shows up in requests() instead of
  // failing unnoticed.
  test::scripted_https_server server({{"/api/sso/ticket", {200, ticket}},
                                      {"/api/sso/client-session", {200, session}},
                                      {"/api/auth/logout", {200, ""}}});
  for (const char* off : {"0", " 0 ", "\t0\n"}) {
    setenv("VELTO_SHARED_SIGNIN", off, 1);
    std::string log;
    EXPECT_EQ(call("velto_signin_state", json::object(), own_page, &server),
              fw::reply(json{{"signed_in", false}}));
    EXPECT_EQ(call("velto_signin_mint", json{{"access", "tok"}}, own_page, &server, &log), fw::reply(false));
    EXPECT_EQ(call("velto_signin_share", json{{"ticket", "t"}}, own_page, &server), fw::reply(false));
    EXPECT_EQ(call("velto_signin_forget", json::object(), own_page, &server, &log), fw::reply(false));
    EXPECT_EQ(log, "");
    // A foreign page still gets its refusal.
    EXPECT_EQ(call("velto_signin_state", json::object(), page("splash", "vlapp://localhost/splash.html")),
              no());
  }
  // With sharing off nothing was sent, the record stayed and the sign-out marker was never
  // written.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(stored_user(), "alice");
  EXPECT_EQ(read_signed_out_at(dir), 0);

  // Near misses leave sharing on, even "false" and the empty text.
  for (const char* on : {"00", "", "false", "1"}) {
    setenv("VELTO_SHARED_SIGNIN", on, 1);
    EXPECT_EQ(call("velto_signin_state", json::object(), own_page), fw::reply(json{{"signed_in", true}}))
        << on;
  }
}

// Mint trades the page's access token for a ticket and the ticket for a session; share is given
// the ticket and starts at the second step. Both store the session's user and refresh token.
TEST_F(SigninCommands, MintAndShareWriteTheSessionsRecord) {
  test::scripted_https_server server(
      {{"/api/sso/ticket", {200, ticket}}, {"/api/sso/client-session", {200, session}}});
  std::string log;
  EXPECT_EQ(call("velto_signin_mint", json{{"access", " page-token "}}, own_page, &server, &log),
            fw::reply(true));
  EXPECT_EQ(log, "[velto-signin] mint: shared record written\n");
  EXPECT_EQ(stored_user(), "bob");
  auto requests = server.requests();
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer  page-token ");  // sent as given
  EXPECT_EQ(json::parse(requests[1]["body"].get<std::string>()), json({{"ticket", "ticket-0123456789ab"}}));
  EXPECT_EQ(call("velto_signin_state", json::object(), own_page), fw::reply(json{{"signed_in", true}}));

  // With the record gone, finding "bob" again proves that share wrote it and not the mint before.
  ASSERT_TRUE(vault_delete(vault_entry_ids()));
  EXPECT_EQ(call("velto_signin_share", json{{"ticket", "page-ticket"}}, own_page, &server, &log),
            fw::reply(true));
  EXPECT_EQ(log, "[velto-signin] adopt: shared record written\n");
  EXPECT_EQ(stored_user(), "bob");
  requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);  // no ticket request for a ticket given
  EXPECT_EQ(json::parse(requests[2]["body"].get<std::string>()), json({{"ticket", "page-ticket"}}));
  // The log names the outcome only. Beginnings of the secrets are searched for, so a shortened one
  // would be caught too.
  for (const char* secret : {"page-token", "ticket-0123", "bob-refresh", "session-access"})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

// The reason is both the error the page gets and the last word of the log line. An empty plan
// marks a route the row should not reach: share never asks for a ticket, and blank arguments stop
// before any request. The "ticket 500" row carries a valid ticket in its body to show that the
// status alone decides.
TEST_F(SigninCommands, EachFailureHasItsWordAndLeavesTheRecord) {
  // Well-formed JSON with a user id of 65 characters: the reply parses, but the record is not
  // stored, hence "no-vault" and not "bad-reply".
  const std::string long_id = R"({"user":{"id":")" + std::string(65, 'x') +
                              R"("},"token":"a","refreshToken":"bob-refresh-token-99"})";
  struct row {
    const char* name;
    const char* command;
    json body;
    route_plan ticket_plan, session_plan;
    const char* reason;
  } rows[] = {
      {"blank access", "velto_signin_mint", json{{"access", " \t\n\u3000"}}, {}, {}, "bad-token"},
      {"blank ticket", "velto_signin_share", json{{"ticket", ""}}, {}, {}, "bad-ticket"},
      {"ticket 401", "velto_signin_mint", json{{"access", "tok"}}, {401, ""}, {200, session}, "refused"},
      {"ticket 403", "velto_signin_mint", json{{"access", "tok"}}, {403, ""}, {200, session}, "refused"},
      {"ticket 500",
       "velto_signin_mint",
       json{{"access", "tok"}},
       {500, ticket},
       {200, session},
       "unavailable"},
      {"ticket abc",
       "velto_signin_mint",
       json{{"access", "tok"}},
       {200, R"({"ticket":"abc"})"},
       {200, session},
       "bad-reply"},
      {"access with a line break",
       "velto_signin_mint",
       json{{"access", "tok\r\nX: 1"}},
       {200, ticket},
       {200, session},
       "unavailable"},
      {"session 401", "velto_signin_share", json{{"ticket", "t"}}, {}, {401, ""}, "refused"},
      {"session HTML", "velto_signin_share", json{{"ticket", "t"}}, {}, {200, "<html>"}, "bad-reply"},
      {"user id of 65", "velto_signin_share", json{{"ticket", "t"}}, {}, {200, long_id}, "no-vault"},
      {"short token",
       "velto_signin_mint",
       json{{"access", "tok"}},
       {200, ticket},
       {200, R"({"user":{"id":"bob"},"token":"a","refreshToken":"short"})"},
       "no-vault"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
    // A new server for each row, so its request count starts at zero.
    test::scripted_https_server server(
        {{"/api/sso/ticket", r.ticket_plan}, {"/api/sso/client-session", r.session_plan}});
    std::string log;
    EXPECT_EQ(call(r.command, r.body, own_page, &server, &log),
              fw::reply(std::unexpected(std::string(r.reason))));
    // The log calls a share "adopt", whatever the command's name.
    std::string verb = std::string(r.command) == "velto_signin_mint" ? "mint" : "adopt";
    EXPECT_EQ(log, "[velto-signin] " + verb + ": " + r.reason + "\n");
    EXPECT_EQ(stored_user(), "alice");
    // A lock file left behind after a failure would make the next command answer "busy".
    EXPECT_FALSE(fs::exists(dir + "/device.lock"));
    // Matches "bad-token" and "bad-ticket" but not "bad-reply", which can only follow a request.
    if (std::string(r.reason).starts_with("bad-t")) {
      EXPECT_TRUE(server.requests().empty());
    }
    if (std::string(r.name).starts_with("ticket 40")) {
      EXPECT_EQ(server.requests().size(), 1u);  // no session asked for
    }
  }
}

TEST_F(SigninCommands, BusyWhileAnotherAppHoldsTheLock) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  fs::create_directories(dir);
  // The file's presence is what makes the lock held; no second process is needed.
  std::ofstream(dir + "/device.lock") << "1\n";
  test::scripted_https_server server(
      {{"/api/sso/ticket", {200, ticket}}, {"/api/sso/client-session", {200, session}}});
  std::string log;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("velto_signin_mint", json{{"access", "tok"}}, own_page, &server, &log),
            fw::reply(std::unexpected(std::string("busy"))));
  // Mint keeps trying for about three seconds before it gives up; the bound is a little lower to
  // allow for timing.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
  EXPECT_EQ(log, "[velto-signin] mint: busy\n");
  EXPECT_EQ(call("velto_signin_forget_here", json::object(), own_page, &server, &log),
            fw::reply(std::unexpected(std::string("busy"))));
  EXPECT_EQ(log, "[velto-signin] forget: busy\n");
  EXPECT_TRUE(clears.empty());  // the view is left as it was
  // The lock comes before the network, so a busy mint does not use up a ticket.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(stored_user(), "alice");
}

TEST_F(SigninCommands, ForgetHereSignsThisViewOutToTheCompiledPanel) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  test::scripted_https_server server({{"/api/auth/logout", {200, ""}}});
  // Starting from 0 shows that the command itself raises the value checked below.
  last_signed_out_at = 0;
  // A shell started on another page of the panel host still goes back to the compiled-in one.
  auto elsewhere = page("main", "https://a.velto.test/app/other?standalone=1");
  std::string log;
  EXPECT_EQ(call("velto_signin_forget_here", json::object(), elsewhere, &server, &log), fw::reply(true));
  EXPECT_EQ(
      log, "[velto-signin] forget: record removed\n[velto-signin] forget: this app clears its cookies now\n");
  EXPECT_EQ(stored_user(), std::nullopt);
  EXPECT_EQ(server.requests().size(), 1u);
  // The value in memory must equal the marker file, or the watcher would take this sign-out for
  // another app's and clear the view again.
  EXPECT_EQ(last_signed_out_at.load(), read_signed_out_at(dir));
  EXPECT_GT(last_signed_out_at.load(), 0);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].label, "main");
  EXPECT_EQ(clears[0].url, std::string(compiled_panel_url));

  // Nothing stored: false, and the marker still rises.
  auto before = read_signed_out_at(dir);
  // The answer tells whether a record was removed, not whether the view was cleared.
  EXPECT_EQ(call("velto_signin_forget_here", json::object(), own_page, &server, &log), fw::reply(false));
  EXPECT_EQ(log,
            "[velto-signin] forget: no record\n[velto-signin] forget: this app clears its cookies now\n");
  EXPECT_GT(read_signed_out_at(dir), before);

  // Sharing off: no sign-out, but this view is still cleared, with the marker as it stands.
  setenv("VELTO_SHARED_SIGNIN", "0", 1);
  // A value written by hand, so the check below can only pass if the command read the file and did
  // not make up a new time.
  std::ofstream(dir + "/signed-out-at") << "777\n";
  EXPECT_EQ(call("velto_signin_forget_here", json::object(), own_page, &server, &log), fw::reply(false));
  EXPECT_EQ(log, "[velto-signin] forget: this app clears its cookies now\n");
  EXPECT_EQ(last_signed_out_at.load(), 777);
  // One clear for each of the three calls, but still a single logout request: neither the missing
  // record nor the switched-off sharing asked the server.
  EXPECT_EQ(clears.size(), 3u);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The check runs all the while this app signs itself out again and again: it never takes one of those
// sign-outs for one from elsewhere (which would clear the view a second time and log a wrong line).
TEST_F(SigninCommands, TheWatcherNeverTakesThisAppsOwnSignOut) {
  // Memory and marker start level, so the watcher has nothing to act on before the first sign-out.
  last_signed_out_at = read_signed_out_at(dir);
  std::atomic<int> loads = 0;
  std::atomic<bool> done = false;
  signout_view view{[&](std::optional<std::string>) { return ++loads, true; }, [] { return true; }};
  // Steps without a pause, to land in any gap between raising the marker and noting it in memory.
  std::jthread watcher([&] {
    while (!done) watch_signed_out_step(view, compiled_panel_url);
  });
  for (int i = 0; i < 100; ++i) {
    // Nothing is stored, so false is the right answer each time. A failure breaks out instead of
    // returning, because `done` must still be set: the jthread joins when destroyed and would
    // otherwise wait forever.
    if (call("velto_signin_forget_here", json::object(), own_page) != fw::reply(false)) {
      ADD_FAILURE() << "forget-here " << i << " did not answer false";
      break;
    }
  }
  done = true;
  // Joined before the count is read, so a step still running is included.
  watcher.join();
  EXPECT_EQ(loads.load(), 0);
}

// Plain forget removes the record and raises the marker but leaves this app's own value behind,
// which is the difference the watcher acts on.
TEST_F(SigninCommands, PlainForgetLeavesTheWatcherToSignThisAppOut) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), stored_text));
  test::scripted_https_server server({{"/api/auth/logout", {200, ""}}});
  last_signed_out_at = read_signed_out_at(dir);
  std::string log;
  // Any admitted page may ask; no view is touched.
  EXPECT_EQ(
      call("velto_signin_forget", json::object(), page("velto-x", "https://b.velto.test/"), &server, &log),
      fw::reply(true));
  EXPECT_EQ(log, "[velto-signin] forget: record removed\n");
  EXPECT_TRUE(clears.empty());
  // The marker has moved past the value in memory, so the next step sees a sign-out to follow.
  EXPECT_LT(last_signed_out_at.load(), read_signed_out_at(dir));

  int loads = 0;
  signout_view view{[&](std::optional<std::string>) { return ++loads, true; }, [] { return true; }};
  // Captured only to keep the watcher's own log line out of the test output.
  test::capture_streams({STDERR_FILENO},
                        [&] { EXPECT_TRUE(watch_signed_out_step(view, compiled_panel_url)); });
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace velto::signin
