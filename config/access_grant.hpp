// The resolved access grant: for each command a page may call, the windows and page origins from
// which the call is admitted, and the admission rule the framework applies to every page call.
// Built once at start; read-only afterwards, so admit() may run on any thread without a lock.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/permissions.hpp"

namespace velto {

// Every character stands for itself, compared byte for byte; "*" stands for any run, the empty one too.
struct wildcard {
  std::string text;                 // as written
  std::vector<std::string> pieces;  // the literal runs around the stars; one piece: no star at all
};

// Pages the framework serves itself from its local scheme.
struct local_pages {};

// A remote page address pattern written as scheme and host alone: the scheme's default port only,
// any path, query and fragment.
struct url_pattern {
  std::string text;  // as written, e.g. "https://*.velto.test"
  std::string scheme;
  wildcard host;
};

struct grant_entry {
  std::vector<wildcard> window_patterns;
  std::vector<wildcard> webview_patterns;
  std::variant<local_pages, url_pattern> origin;
};

// Keyed by the exact command name, compared byte for byte.
using access_grant = std::map<std::string, std::vector<grant_entry>, std::less<>>;

// The hosts the remote entries name; the shipped configuration passes the compiled-in ones.
struct grant_hosts {
  std::string panel_host;
  std::string sibling_host;
  std::string platform_domain;  // any host one or more labels below it is admitted
};

// Expands the granted permissions through the manifests. Fails when a granted permission is missing
// from its manifest or a host does not make a valid pattern.
std::expected<access_grant, std::string> build_access_grant(const manifest_table& manifests,
                                                            const grant_hosts& hosts);
std::expected<access_grant, std::string> build_access_grant(const grant_hosts& hosts);

// The command's entries when one of them admits the call, else null (the call is refused).
// `origin` is the calling frame's origin as the engine reported it; empty when there was none.
const std::vector<grant_entry>* admit(const access_grant& grant, std::string_view command,
                                      std::string_view webview_label, std::string_view window_label,
                                      std::string_view origin);

}  // namespace velto
