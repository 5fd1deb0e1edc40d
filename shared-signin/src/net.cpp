/*
 * Sends the sign-in's JSON POST calls through libcurl and turns each outcome into a JSON object or
 * a platform_error. post() keeps the state of one exchange on its stack and gives the address to
 * three callbacks, which record the status, the body and a time-out there; post() judges that
 * state once the transfer has ended. The request functions below it build a body, call post() and
 * check the members they need before copying them out. One curl handle serves all calls of a
 * client, so post() resets its options each time.
 */
#include "shared-signin/src/net.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "shared-signin/src/url.hpp"

namespace velto::signin {

namespace {

using json = nlohmann::json;
using clock = std::chrono::steady_clock;

struct slist_free {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using header_list = std::unique_ptr<curl_slist, slist_free>;

// One exchange's progress, seen by libcurl's callbacks.
struct exchange {
  clock::time_point started;
  std::optional<clock::time_point> headers_at;
  std::chrono::milliseconds response_timeout;
  std::chrono::milliseconds body_timeout;
  long status = 0;
  bool timed_out = false;
  std::string body;
  CURL* curl = nullptr;
};

// Status is judged at the end of the headers: a refused or failed answer's body is never read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* raw) {
  auto* ex = static_cast<exchange*>(raw);
  std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;
  long status = 0;
  curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return size * count;  // an interim answer: the real one follows
  ex->status = status;
  ex->headers_at = clock::now();
  // Returning fewer bytes than were given makes libcurl abort the transfer. A 403 therefore ends
  // with an error code from libcurl but with the status already stored, which is why post() looks
  // at the status first.
  return status >= 200 && status < 300 ? size * count : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* raw) {
  static_cast<exchange*>(raw)->body.append(data, size * count);
  return size * count;
}

// libcurl has one total time-out only; this keeps one for the answer and another for its body.
int on_progress(void* raw, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<exchange*>(raw);
  auto now = clock::now();
  // Until the headers are complete the clock runs from the start, so connecting counts against
  // response_timeout too. Afterwards it runs from headers_at, and arriving data does not restart
  // it: a steady but slow body is still cut off. A non-zero return aborts the transfer.
  bool late =
      ex->headers_at ? now - *ex->headers_at > ex->body_timeout : now - ex->started > ex->response_timeout;
  if (late) ex->timed_out = true;
  return late ? 1 : 0;
}

// A control byte in a header value would be sent as is and end the header early.
bool is_header_safe(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the comparison with
    // 0x20; the cast lets them pass.
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

std::optional<std::string> json_body(const nlohmann::ordered_json& body) {
  try {
    return body.dump();
  } catch (const json::exception&) {  // text that is not UTF-8
    return std::nullopt;
  }
}

// The pointer leads into `object`, so it must not outlive the reply; callers copy the text out. A
// missing member and one that is not a string both give null.
const json* string_member(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

struct signin_http_client::handle {
  CURL* curl = nullptr;
  ~handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

signin_http_client::signin_http_client(std::string panel_host, std::optional<endpoint_override> test_endpoint)
    : handle_(std::make_unique<handle>()),
      panel_host_(std::move(panel_host)),
      test_endpoint_(std::move(test_endpoint)) {
  // Concurrent constructors wait here until libcurl's global set-up is done, so no handle is
  // created before it. If curl_easy_init fails, the client still exists and post() answers
  // unavailable.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  handle_->curl = curl_easy_init();
}

// Defined here because unique_ptr needs the complete handle type to destroy it, and the header
// only declares that type.
signin_http_client::~signin_http_client() = default;

std::expected<json, platform_error> signin_http_client::post(std::string_view path, const std::string& body,
                                                             std::optional<std::string_view> bearer) {
  CURL* curl = handle_->curl;
  if (!curl) return std::unexpected(platform_error::unavailable);
  if (bearer && !is_header_safe(*bearer)) return std::unexpected(platform_error::unavailable);
  // The handle still holds the previous call's options, among them pointers to an exchange that is
  // gone. The reset clears them yet keeps live connections and the DNS cache for reuse.
  curl_easy_reset(curl);

  endpoint_override limits = test_endpoint_.value_or(endpoint_override{});
  exchange ex{clock::now(), std::nullopt, limits.response_timeout, limits.body_timeout, 0, false, {}, curl};
  std::string url = platform_base(panel_host_) + std::string(path);
  header_list headers;
  auto add_header = [&headers](const std::string& line) {
    // curl_slist_append returns the head of the same list once it has one. Releasing first keeps
    // reset() from freeing the list it is about to own.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  add_header("Content-Type: application/json");
  add_header("Expect:");  // no wait for a 100 answer before a long token
  if (bearer) add_header("Authorization: Bearer " + std::string(*bearer));
  header_list connect_to;
  if (test_endpoint_) {
    std::string mapping = panel_host_ + ":443:127.0.0.1:" + std::to_string(test_endpoint_->port);
    connect_to.reset(curl_slist_append(nullptr, mapping.c_str()));
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to.get());
    curl_easy_setopt(curl, CURLOPT_CAINFO, test_endpoint_->ca_file.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect would carry the token elsewhere
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(user_agent).c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // A backstop only: the two limits of on_progress are the real ones.
  auto total = limits.connect_timeout + limits.response_timeout + limits.body_timeout;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // The size must be set before COPYPOSTFIELDS, which otherwise measures the text up to its first
  // null byte when it copies.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  // libcurl calls the progress function only with NOPROGRESS off; without this line neither limit
  // of on_progress would apply.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);

  CURLcode done = curl_easy_perform(curl);
  // Options point into this frame: drop them before it ends.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);
  if (ex.status == 401 || ex.status == 403) return std::unexpected(platform_error::refused);
  // A 2xx status alone is not enough: the connection may break or the body may run late after good
  // headers, leaving a partial body. Status 0 means that no final answer's headers arrived, and a
  // redirect lands here as well.
  if (ex.status < 200 || ex.status >= 300 || done != CURLE_OK || ex.timed_out)
    return std::unexpected(platform_error::unavailable);
  // With exceptions off, malformed text gives a discarded value. An array or a bare scalar is
  // valid JSON but is turned away too, so callers can use find() on the reply.
  json reply = json::parse(ex.body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return std::unexpected(platform_error::bad_reply);
  return reply;
}

std::expected<std::string, platform_error> request_sso_ticket(signin_http_client& client,
                                                              std::string_view access_token) {
  auto reply = client.post("/api/sso/ticket", R"({"panel":"ulvo-desktop"})", access_token);
  if (!reply) return std::unexpected(reply.error());
  const json* ticket = string_member(*reply, "ticket");
  // A ticket of 15 bytes counts as a bad reply, just like a missing one.
  if (!ticket || ticket->get_ref<const std::string&>().size() < 16)
    return std::unexpected(platform_error::bad_reply);
  return ticket->get<std::string>();
}

std::expected<client_session, platform_error> request_client_session(signin_http_client& client,
                                                                     std::string_view ticket) {
  auto body = json_body({{"ticket", ticket}});
  if (!body) return std::unexpected(platform_error::unavailable);
  auto reply = client.post("/api/sso/client-session", *body);
  if (!reply) return std::unexpected(reply.error());
  auto user = reply->find("user");
  // The id sits one level down, as in {"user":{"id":"u1"},"token":"...","refreshToken":"..."}. The
  // type of `user` is checked before the lookup inside it.
  const json* id = user != reply->end() && user->is_object() ? string_member(*user, "id") : nullptr;
  const json* token = string_member(*reply, "token");
  const json* refresh = string_member(*reply, "refreshToken");
  if (!id || id->get_ref<const std::string&>().empty() || !token || !refresh)
    return std::unexpected(platform_error::bad_reply);
  return client_session{id->get<std::string>(), token->get<std::string>(), refresh->get<std::string>()};
}

std::expected<refreshed_session, platform_error> refresh_session(signin_http_client& client,
                                                                 std::string_view refresh_token) {
  // Text that is not UTF-8 cannot be encoded and ends as unavailable before anything is sent.
  auto body = json_body({{"refreshToken", refresh_token}});
  if (!body) return std::unexpected(platform_error::unavailable);
  auto reply = client.post("/api/auth/refresh", *body);
  if (!reply) return std::unexpected(reply.error());
  const json* token = string_member(*reply, "token");
  const json* refresh = string_member(*reply, "refreshToken");
  if (!token || !refresh) return std::unexpected(platform_error::bad_reply);
  return refreshed_session{token->get<std::string>(), refresh->get<std::string>()};
}

void send_logout(signin_http_client& client, std::string_view refresh_token) {
  auto body = json_body({{"refreshToken", refresh_token}, {"everywhere", true}});
  if (body) (void)client.post("/api/auth/logout", *body);
}

}  // namespace velto::signin
