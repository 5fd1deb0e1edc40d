// The platform calls against a scripted HTTPS server on loopback that holds a certificate for the panel
// host: the requests as sent, and every failure kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "config/panel.hpp"
#include "shared-signin/src/net.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/stream_capture.hpp"

namespace velto::signin {
namespace {

using namespace std::chrono_literals;
using test::route_plan;
using test::scripted_https_server;
using json = nlohmann::json;

// Sends each platform call through a real HTTPS client to a scripted server, then checks the
// parsed result, the error kind and the request as the server saw it. The endpoint override leads
// the client to loopback while it still addresses panel_host, so TLS and headers are tested under
// the real host name. Failures fall into three kinds: refused for 401 and 403, bad_reply for a
// successful status with an unusable body, and unavailable for the rest. Tests build their own
// servers, so the request lists do not mix. The constant is a ticket of 16 bytes, the shortest
// length accepted.
const std::string ticket16 = "0123456789abcdef";

// What `work` wrote to standard output and standard error together.
std::string captured_output(const std::function<void()>& work) {
  // Both descriptors are captured, so text counts whichever of the two it was written to.
  return test::capture_streams({STDOUT_FILENO, STDERR_FILENO}, work);
}

TEST(PlatformCalls, TicketRequestAsSent) {
  // The extra member x shows that unknown keys in a reply are ignored.
  scripted_https_server server({{"/api/sso/ticket", {200, R"({"ticket":")" + ticket16 + R"(","x":1})"}}});
  signin_http_client client(std::string(panel_host), server.endpoint());
  auto ticket = request_sso_ticket(client, "page-access-token");
  ASSERT_TRUE(ticket);
  EXPECT_EQ(*ticket, ticket16);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& r = requests[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/api/sso/ticket");
  // The TLS server name and the Host header must both name the panel host, although the connection
  // goes to a loopback port.
  EXPECT_EQ(r["sni"], std::string(panel_host));
  EXPECT_EQ(r["headers"]["host"], std::string(panel_host));
  EXPECT_EQ(r["headers"]["user-agent"], "VeltoDesktop-Signin/0.1.0");
  EXPECT_EQ(r["headers"]["content-type"], "application/json");
  EXPECT_EQ(r["headers"]["authorization"], "Bearer page-access-token");
  EXPECT_EQ(json::parse(r["body"].get<std::string>()), json({{"panel", "ulvo-desktop"}}));
}

TEST(PlatformCalls, TicketAnswersAndTheirFailureKinds) {
  // The 401 and 500 rows carry a valid ticket in the body, to show that the status is judged first
  // and the body cannot rescue a failed call. The 201 row shows that success is not limited to
  // 200. The 15 and 16 byte rows mark the two sides of the length limit.
  struct row {
    const char* name;
    route_plan plan;
    std::optional<platform_error> failure;  // nothing: a ticket
    // No row overrides this, the redirect included: one call means one request.
    std::size_t requests = 1;
  } rows[] = {
      {"16 bytes", {200, R"({"ticket":"0123456789abcdef"})"}, {}},
      {"abc", {200, R"({"ticket":"abc"})"}, platform_error::bad_reply},
      {"15 bytes", {200, R"({"ticket":"0123456789abcde"})"}, platform_error::bad_reply},
      {"not a string", {200, R"({"ticket":1234567890123456789})"}, platform_error::bad_reply},
      {"HTML with 200", {200, "<html>sign in</html>", 0, 0, "", "text/html"}, platform_error::bad_reply},
      {"a JSON array", {200, "[]"}, platform_error::bad_reply},
      {"201", {201, R"({"ticket":"0123456789abcdef"})"}, {}},
      {"401", {401, R"({"ticket":"0123456789abcdef"})"}, platform_error::refused},
      {"403", {403, ""}, platform_error::refused},
      {"500", {500, R"({"ticket":"0123456789abcdef"})"}, platform_error::unavailable},
      {"404", {404, ""}, platform_error::unavailable},
      {"redirect", {302, "", 0, 0, "https://a.velto.test/api/sso/other"}, platform_error::unavailable},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The redirect's target path would answer with a good ticket, so a client that followed it
    // would fail both the error check and the request count.
    scripted_https_server server(
        {{"/api/sso/ticket", r.plan}, {"/api/sso/other", {200, R"({"ticket":"0123456789abcdef"})"}}});
    signin_http_client client(std::string(panel_host), server.endpoint());
    auto ticket = request_sso_ticket(client, "tok");
    if (r.failure) {
      ASSERT_FALSE(ticket);
      EXPECT_EQ(ticket.error(), *r.failure);
    } else {
      EXPECT_TRUE(ticket);
    }
    EXPECT_EQ(server.requests().size(), r.requests);  // a redirect is never followed
  }
}

TEST(PlatformCalls, SlowAnswersRunOutOfTime) {
  // The last two numbers in a plan are the seconds of delay before the headers and before the
  // body.
  struct row {
    const char* name;
    route_plan plan;
    bool answered;
  } rows[] = {
      {"slow headers", {200, R"({"ticket":"0123456789abcdef"})", 3, 0}, false},
      {"slow body", {200, R"({"ticket":"0123456789abcdef"})", 0, 3}, false},
      // Each limit on its own: headers and body each just inside theirs.
      {"each in time", {200, R"({"ticket":"0123456789abcdef"})", 0.5, 0.5}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scripted_https_server server({{"/api/sso/ticket", r.plan}});
    // Against limits of 1.5 s, a delay of 3 s in either phase fails, while 0.5 s in each passes.
    signin_http_client client(std::string(panel_host), server.endpoint(1500ms, 1500ms));
    // Taken once the server and client exist, so their set-up does not count towards the limit
    // below.
    auto started = std::chrono::steady_clock::now();
    auto ticket = request_sso_ticket(client, "tok");
    EXPECT_EQ(ticket.has_value(), r.answered);
    if (!r.answered) {
      EXPECT_EQ(ticket.error(), platform_error::unavailable);
    }
    // The bound lies just under the 3 s delay: a client that waited for the slow answer and only
    // then reported failure would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);
  }
}

TEST(PlatformCalls, NoConnectionForeignCertificateOrUnsafeTokenSendNothing) {
  endpoint_override closed;
  closed.port = test::closed_loopback_port();
  // Has no routes; it is here only to lend its CA file, so that the closed port is the one thing
  // wrong with this endpoint.
  scripted_https_server any({});
  closed.ca_file = any.ca_file();
  signin_http_client nowhere(std::string(panel_host), closed);
  auto refused_connection = request_sso_ticket(nowhere, "tok");
  ASSERT_FALSE(refused_connection);
  EXPECT_EQ(refused_connection.error(), platform_error::unavailable);

  // The second argument is the host name in the certificate. It does not match panel_host, so the
  // handshake fails before the request and its bearer token are sent.
  scripted_https_server foreign({{"/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})"}}},
                                "other.example");
  signin_http_client wary(std::string(panel_host), foreign.endpoint());
  auto untrusted = request_sso_ticket(wary, "tok");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), platform_error::unavailable);
  EXPECT_TRUE(foreign.requests().empty());

  scripted_https_server server({{"/api/sso/ticket", {200, R"({"ticket":"0123456789abcdef"})"}}});
  signin_http_client client(std::string(panel_host), server.endpoint());
  // Each token holds a control character: CR LF would end the Authorization header and begin
  // another, and NUL, DEL and tab are turned down as well. The NUL case gives its length of 5
  // explicitly, because a string built from the bare literal would stop at "tok" and be accepted.
  for (std::string token : std::initializer_list<std::string>{
           "tok\r\nX-Injected: 1", std::string("tok\0x", 5), "tok\x7f", "tok\ttab"}) {
    auto sent = request_sso_ticket(client, token);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), platform_error::unavailable);
  }
  // The server was reachable and would have answered with a ticket, so the empty list shows that
  // the token is checked before anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST(PlatformCalls, ClientSessionReplies) {
  // The rule behind the rows: user.id must be a non-empty string, while token and refreshToken
  // must be present but may be empty.
  struct row {
    const char* name;
    std::string body;
    bool accepted;
  } rows[] = {
      {"whole", R"({"user":{"id":"u-1","name":"x"},"token":"at","refreshToken":"rt"})", true},
      {"empty token", R"({"user":{"id":"u-1"},"token":"","refreshToken":""})", true},
      {"empty user id", R"({"user":{"id":""},"token":"at","refreshToken":"rt"})", false},
      {"user id a number", R"({"user":{"id":7},"token":"at","refreshToken":"rt"})", false},
      {"user a string", R"({"user":"u-1","token":"at","refreshToken":"rt"})", false},
      {"no refreshToken", R"({"user":{"id":"u-1"},"token":"at"})", false},
      {"no token", R"({"user":{"id":"u-1"},"refreshToken":"rt"})", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scripted_https_server server({{"/api/sso/client-session", {200, r.body}}});
    signin_http_client client(std::string(panel_host), server.endpoint());
    // The space in the ticket does no harm, as it travels inside the JSON body and not in a
    // header.
    auto session = request_client_session(client, "the ticket");
    EXPECT_EQ(session.has_value(), r.accepted);
    if (!r.accepted) {
      EXPECT_EQ(session.error(), platform_error::bad_reply);
    }
    // Field values are compared for this row only; the other accepted row has empty tokens.
    if (session && std::string(r.name) == "whole") {
      EXPECT_EQ(session->user_id, "u-1");
      EXPECT_EQ(session->token, "at");
      EXPECT_EQ(session->refresh_token, "rt");
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/api/sso/client-session");
    EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json({{"ticket", "the ticket"}}));
    // The ticket in the body is the only credential of this call; no access token goes with it.
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  }
}

TEST(PlatformCalls, RefreshAndLogoutBodies) {
  scripted_https_server server({{"/api/auth/refresh", {200, R"({"token":"new-at","refreshToken":"new-rt"})"}},
                                {"/api/auth/logout", {500, "{}"}}});
  signin_http_client client(std::string(panel_host), server.endpoint());
  std::string out = captured_output([&] {
    auto refreshed = refresh_session(client, "old-refresh-token");
    // A failing ASSERT here leaves only the lambda, not the test. The logout would then not be
    // sent, and the count of two requests below would fail as well.
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->token, "new-at");
    EXPECT_EQ(refreshed->refresh_token, "new-rt");
    send_logout(client, "old-refresh-token");
  });
  EXPECT_EQ(out, "");  // nothing of a call reaches any stream
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/auth/refresh");
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()),
            json({{"refreshToken", "old-refresh-token"}}));
  EXPECT_EQ(requests[1]["path"], "/api/auth/logout");
  // An exact text match, unlike the refresh body above, so key order and spacing are fixed too.
  EXPECT_EQ(requests[1]["body"], R"({"refreshToken":"old-refresh-token","everywhere":true})");

  // A reply with only half of the pair is rejected as a whole, so callers do not receive a new
  // access token without the refresh token that belongs to it.
  scripted_https_server partial({{"/api/auth/refresh", {200, R"({"token":"new-at"})"}}});
  signin_http_client again(std::string(panel_host), partial.endpoint());
  auto missing = refresh_session(again, "old-refresh-token");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), platform_error::bad_reply);
}

TEST(PlatformCalls, LogoutIsSilentWhateverHappens) {
  // Two ways for a logout to go wrong: a port that accepts no connection, and a server that
  // answers only after 3 s.
  endpoint_override closed;
  closed.port = test::closed_loopback_port();
  scripted_https_server slow({{"/api/auth/logout", {200, "", 3, 0}}});
  closed.ca_file = slow.ca_file();
  std::string out = captured_output([&] {
    signin_http_client nowhere(std::string(panel_host), closed);
    send_logout(nowhere, "r");
    // With limits of 300 ms the client gives up long before the 3 s answer, which also keeps the
    // test short.
    signin_http_client late(std::string(panel_host), slow.endpoint(300ms, 300ms));
    send_logout(late, "r");
  });
  EXPECT_EQ(out, "");
  // The slow server did get its request, so the second logout failed while waiting for the reply
  // and not while connecting.
  EXPECT_EQ(slow.requests().size(), 1u);
}

}  // namespace
}  // namespace velto::signin
