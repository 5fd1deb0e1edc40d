// The platform's web API over HTTPS, as the sign-in needs it: four POST calls with JSON bodies, each
// judged by its status before its body is read. Calls block; one client per store, not shared between
// threads. Nothing here logs: tokens, tickets, bodies and URLs stay out of every stream.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/failures.hpp"
#include "shared-signin/src/settings.hpp"

namespace velto::signin {

class signin_http_client {
 public:
  static constexpr std::string_view user_agent = "VeltoDesktop-Signin/0.1.0";

  // Every call goes to "https://" + `panel_host`.
  explicit signin_http_client(std::string panel_host,
                              std::optional<endpoint_override> test_endpoint = std::nullopt);
  ~signin_http_client();
  signin_http_client(const signin_http_client&) = delete;
  signin_http_client& operator=(const signin_http_client&) = delete;

  // POSTs `body` to platform base + `path`; the reply's JSON object on a 2xx.
  std::expected<nlohmann::json, platform_error> post(std::string_view path, const std::string& body,
                                                     std::optional<std::string_view> bearer = std::nullopt);

 private:
  struct handle;
  std::unique_ptr<handle> handle_;
  std::string panel_host_;
  std::optional<endpoint_override> test_endpoint_;
};

struct client_session {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct refreshed_session {
  std::string token;
  std::string refresh_token;
};

// A ticket of at least 16 bytes for the page's access token.
std::expected<std::string, platform_error> request_sso_ticket(signin_http_client& client,
                                                              std::string_view access_token);
std::expected<client_session, platform_error> request_client_session(signin_http_client& client,
                                                                     std::string_view ticket);
std::expected<refreshed_session, platform_error> refresh_session(signin_http_client& client,
                                                                 std::string_view refresh_token);
// Tells the platform about a sign-out everywhere; its answer and every failure are ignored.
void send_logout(signin_http_client& client, std::string_view refresh_token);

}  // namespace velto::signin
