// The command channel: pages POST to vlipc://localhost/<command>. Who is calling comes from the engine
// (the request's web view, and the Origin header it sets for the calling frame), never from the payload.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include "framework/app_impl.hpp"
#include "framework/body.hpp"
#include "framework/errors.hpp"
#include "framework/url.hpp"

namespace fw {

namespace {

struct pending_request {
  WebKitURISchemeRequest* request;  // one reference, dropped when answered
  std::string origin;
};

// Bytes on the wire: invalid UTF-8 in a text becomes U+FFFD instead of failing the answer.
std::string to_wire(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void finish(WebKitURISchemeRequest* request, std::string_view origin, int status, std::string body) {
  auto* text = new std::string(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", "application/json; charset=utf-8");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // Only the calling origin may read the answer; the grant has already judged that origin.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                               origin.empty() ? "null" : std::string(origin).c_str());
  if (status == 204) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Content-Type, X-VL-Key");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A one-shot answer that may come from any thread; the request is finished on the main thread.
responder make_responder(app& owner, std::string command, WebKitURISchemeRequest* request,
                         std::string origin) {
  auto* pending = new pending_request{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(origin)};
  auto shared = std::shared_ptr<pending_request>(pending, [](pending_request* p) {
    g_object_unref(p->request);
    delete p;
  });
  // The handle, not the app: a task may answer after the app is gone, and then the request is dropped.
  return responder(std::move(command), [loop = owner.handle(), shared](reply outcome) mutable {
    int status = outcome ? 200 : 400;
    std::string body = outcome ? to_wire(*outcome) : to_wire(nlohmann::json(outcome.error()));
    // Moved, not copied: the responder may be destroyed on a worker thread, and the request's last
    // reference must go with the closure on the main thread. When the loop is gone the request is
    // dropped with it.
    loop.post([shared = std::move(shared), status, body = std::move(body)]() mutable {
      finish(shared->request, shared->origin, status, std::move(body));
      shared.reset();
    });
  });
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads one byte past the limit at most, so that an oversized body is told apart without holding it.
raw_bytes read_body(WebKitURISchemeRequest* request) {
  raw_bytes bytes;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return bytes;
  std::uint8_t chunk[16384];
  while (bytes.size() <= max_body_bytes) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return bytes;
}

bool is_octet_stream(SoupMessageHeaders* headers) {
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  return type && g_ascii_strcasecmp(type, "application/octet-stream") == 0;
}

std::string command_of(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view raw = path ? path : "";
  if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  g_autofree char* decoded = g_uri_unescape_string(std::string(raw).c_str(), nullptr);
  return decoded ? decoded : std::string(raw);
}

void on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
  app& owner = *static_cast<app*>(data);
  std::string command = command_of(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  std::string origin = origin_header ? origin_header : "";
  std::string_view method = webkit_uri_scheme_request_get_http_method(request)
                                ? webkit_uri_scheme_request_get_http_method(request)
                                : "";
  if (method == "OPTIONS") {  // a preflight carries no call
    finish(request, origin, 204, "");
    return;
  }
  responder respond = make_responder(owner, command, request, origin);

  const char* key = headers ? soup_message_headers_get_one(headers, "X-VL-Key") : nullptr;
  auto record = owner.internals().find(webkit_uri_scheme_request_get_web_view(request));
  if (method != "POST" || !key || !constant_time_equal(key, owner.channel_key()) || !record) {
    respond.answer(std::unexpected(errors::not_allowed(command)));
    return;
  }
  caller from;
  from.window_label = record->label;
  from.webview_label = record->label;
  {
    std::lock_guard lock(record->url_mutex);
    from.url = record->url;
  }
  from.origin = origin;
  if (!admitted(owner, command, from.webview_label, from.window_label, from.origin)) {
    respond.answer(std::unexpected(errors::not_allowed(command)));
    return;
  }

  auto body = decode_body(command, is_octet_stream(headers), read_body(request));
  if (!body) {
    respond.answer(std::unexpected(body.error()));
    return;
  }
  if (command.starts_with("fw.")) {
    nlohmann::json args = std::holds_alternative<nlohmann::json>(*body)
                              ? std::move(std::get<nlohmann::json>(*body))
                              : nlohmann::json::object();
    auto outcome = framework_operation(owner, *record, command, std::move(args));
    respond.answer(outcome ? std::move(*outcome) : std::unexpected(errors::not_found(command)));
    return;
  }

  call c{command, std::move(*body), std::move(from), &owner, std::move(respond)};
  bool taken = owner.internals().commands && owner.internals().commands(c);
  if (!taken) c.respond.answer(std::unexpected(errors::not_found(c.name)));
}

}  // namespace

void register_channel_scheme(WebKitWebContext* web_context, app& owner) {
  webkit_web_context_register_uri_scheme(web_context, std::string(channel_scheme).c_str(), on_channel_request,
                                         &owner, nullptr);
}

}  // namespace fw
