#include "framework/url.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <memory>

namespace fw {

namespace {

struct uri_unref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using uri_ptr = std::unique_ptr<GUri, uri_unref>;

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

// Schemes whose URLs always name a host. GUri reads "https:example.com" as a path without a host;
// we refuse it rather than guess at what was meant.
bool is_special(std::string_view scheme) {
  return default_port(scheme) != -1;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_forbidden_host_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

bool is_ip_literal(std::string_view host) {
  return host.find(':') != std::string_view::npos;
}

// Whether the authority of `text` holds a bracketed IP literal. GUri hands the literal over without
// its brackets, and a decoded "%3A" would look the same, so only the raw text can tell.
bool written_as_ip_literal(std::string_view text) {
  std::size_t start = text.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view authority = text.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority.starts_with('[');
}

// GUri percent-decodes and IDNA-encodes the host but keeps its ASCII case and lets blanks and other
// delimiters through, which would let two spellings of one origin compare unequal.
std::optional<std::string> normalise_host(const char* host, bool ip_literal) {
  // A zone index ("%25eth0") has no meaning in a web origin.
  if (ip_literal &&
      (!g_hostname_is_ip_address(host) || std::string_view(host).find('%') != std::string_view::npos))
    return std::nullopt;
  std::string out;
  for (char c : std::string_view(host)) {
    if (!ip_literal && is_forbidden_host_char(c)) return std::nullopt;
    out.push_back(ascii_lower(c));
  }
  return out;
}

std::string authority_host(const url& u) {
  return is_ip_literal(u.host) ? fmt::format("[{}]", u.host) : u.host;
}

}  // namespace

std::string url::to_string() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += authority_host(*this);
    if (port != -1) out += fmt::format(":{}", port);
  } else if (path.starts_with("//")) {
    out += "/.";  // else the path's first segment would read back as a host
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string url::origin() const {
  std::string out = fmt::format("{}://{}", scheme, authority_host(*this));
  if (port != -1) out += fmt::format(":{}", port);
  return out;
}

std::optional<url> parse_url(std::string_view text) {
  std::string owned(text);
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  // ENCODED keeps percent-escapes in the path, query and fragment as written, so "%2F" stays distinct
  // from "/". RFC 3986 parsing stays strict: the relaxed mode mangles paths after a ';'.
  uri_ptr parsed(g_uri_parse(
      owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED), nullptr));
  if (!parsed) return std::nullopt;
  GUri* uri = parsed.get();

  url out;
  for (char c : std::string_view(g_uri_get_scheme(uri))) out.scheme.push_back(ascii_lower(c));
  const char* host = g_uri_get_host(uri);
  out.has_authority = host != nullptr;
  if (host != nullptr) {
    auto normalised = normalise_host(host, written_as_ip_literal(owned));
    if (!normalised) return std::nullopt;
    out.host = std::move(*normalised);
  }
  if (is_special(out.scheme) && out.host.empty()) return std::nullopt;
  if (const char* userinfo = g_uri_get_userinfo(uri)) out.userinfo = userinfo;
  // With scheme normalisation GUri reports the default port even when none was written.
  out.port = g_uri_get_port(uri);
  if (out.port == default_port(out.scheme)) out.port = -1;
  out.path = g_uri_get_path(uri);
  if (is_special(out.scheme) && out.path.empty()) out.path = "/";
  if (const char* query = g_uri_get_query(uri)) out.query = query;
  if (const char* fragment = g_uri_get_fragment(uri)) out.fragment = fragment;
  return out;
}

}  // namespace fw
