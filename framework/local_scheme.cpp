// The local scheme: embedded assets on host "localhost" only, never a 404 for a path of that host.
#include <libsoup/soup.h>

#include "framework/app_impl.hpp"
#include "framework/asset_serving.hpp"

namespace fw {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& lookup = *static_cast<const asset_lookup_fn*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  if (!host || g_ascii_strcasecmp(host, "localhost") != 0) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such host");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  auto served = lookup ? serve_asset(lookup, g_uri_get_path(parsed)) : std::nullopt;
  if (!served) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  // Also as a header, so that scripts reading the response see the same type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_local_scheme(WebKitWebContext* web_context, const asset_lookup_fn& assets) {
  webkit_web_context_register_uri_scheme(web_context, std::string(local_scheme).c_str(), serve,
                                         const_cast<asset_lookup_fn*>(&assets), nullptr);
}

}  // namespace fw
