#include "config/access_grant.hpp"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <utility>

#include "framework/app.hpp"
#include "framework/url.hpp"

namespace velto {

namespace {

wildcard compile_wildcard(std::string_view text) {
  wildcard out{.text = std::string(text), .pieces = {}};
  for (std::size_t start = 0;;) {
    std::size_t star = text.find('*', start);
    out.pieces.emplace_back(text.substr(start, star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return out;
}

bool matches(const wildcard& pattern, std::string_view s) {
  const auto& pieces = pattern.pieces;
  if (pieces.size() == 1) return s == pieces.front();
  const std::string& first = pieces.front();
  const std::string& last = pieces.back();
  if (s.size() < first.size() + last.size() || !s.starts_with(first) || !s.ends_with(last)) return false;
  s = s.substr(first.size(), s.size() - first.size() - last.size());
  // With both ends anchored, taking each inner piece at its first occurrence never loses a match.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    std::size_t at = s.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    s.remove_prefix(at + pieces[i].size());
  }
  return true;
}

bool any_matches(const std::vector<wildcard>& patterns, std::string_view label) {
  for (const wildcard& p : patterns)
    if (matches(p, label)) return true;
  return false;
}

std::expected<url_pattern, std::string> compile_url_pattern(std::string text) {
  auto parsed = fw::parse_url(text);
  if (!parsed || parsed->host.empty())
    return std::unexpected(fmt::format("URL pattern `{}` names no host", text));
  // Only scheme and host are ever written; anything more would need matching we do not do.
  if (parsed->port != -1 || !parsed->userinfo.empty() || parsed->path != "/" ||
      parsed->query.value_or("") != "" || parsed->fragment.value_or("") != "")
    return std::unexpected(fmt::format("URL pattern `{}` must give scheme and host alone", text));
  url_pattern out{.text = std::move(text), .scheme = parsed->scheme, .host = compile_wildcard(parsed->host)};
  return out;
}

// A host with an empty label (".velto.test") names no machine, so "*" below a domain never admits it.
bool has_empty_label(std::string_view host) {
  return host.starts_with('.') || host.find("..") != std::string_view::npos;
}

bool matches(const url_pattern& pattern, const fw::url& address) {
  // The parser drops the default port, so -1 means the default one, written out or not.
  return address.scheme == pattern.scheme && address.port == -1 && !has_empty_label(address.host) &&
         matches(pattern.host, address.host);
}

std::expected<std::vector<grant_entry>, std::string> make_entries(const grant_hosts& hosts) {
  if (hosts.platform_domain.empty()) return std::unexpected(std::string("the platform domain is empty"));
  std::vector<wildcard> windows = {compile_wildcard("main"), compile_wildcard("velto-battle-*"),
                                   compile_wildcard("private-*")};
  std::vector<grant_entry> entries = {
      {.window_patterns = windows, .webview_patterns = {}, .origin = local_pages{}}};
  for (std::string host : {hosts.panel_host, hosts.sibling_host, "*." + hosts.platform_domain}) {
    auto pattern = compile_url_pattern("https://" + host);
    if (!pattern) return std::unexpected(pattern.error());
    entries.push_back({.window_patterns = windows, .webview_patterns = {}, .origin = std::move(*pattern)});
  }
  return entries;
}

struct granted_permission {
  std::string manifest;
  std::string identifier;  // a permission, or the manifest's default set
};

// The shell's own commands one by one, and each framework area as a whole.
std::vector<granted_permission> granted_permissions() {
  std::vector<granted_permission> out;
  for (std::string_view command : own_command_names())
    out.push_back({std::string(app_manifest_key), allow_identifier(command)});
  for (const framework_area& area : framework_areas())
    out.push_back({framework_manifest_key(area.name), std::string(default_set_identifier)});
  return out;
}

std::expected<void, std::string> expand(const permission_manifest& manifest,
                                        const granted_permission& granted, std::set<std::string>& allowed,
                                        std::set<std::string>& denied) {
  std::vector<std::string_view> ids = {granted.identifier};
  if (manifest.default_set && manifest.default_set->identifier == granted.identifier)
    ids.assign(manifest.default_set->permissions.begin(), manifest.default_set->permissions.end());
  for (std::string_view id : ids) {
    auto it = manifest.permissions.find(id);
    if (it == manifest.permissions.end())
      return std::unexpected(fmt::format("permission `{}` is not in manifest `{}`", id, granted.manifest));
    allowed.insert(it->second.allowed_commands.begin(), it->second.allowed_commands.end());
    denied.insert(it->second.denied_commands.begin(), it->second.denied_commands.end());
  }
  return {};
}

}  // namespace

std::expected<access_grant, std::string> build_access_grant(const manifest_table& manifests,
                                                            const grant_hosts& hosts) {
  auto entries = make_entries(hosts);
  if (!entries) return std::unexpected(entries.error());
  std::set<std::string> allowed, denied;
  for (const granted_permission& granted : granted_permissions()) {
    auto manifest = manifests.find(granted.manifest);
    if (manifest == manifests.end())
      return std::unexpected(fmt::format("no permission manifest `{}`", granted.manifest));
    if (auto done = expand(manifest->second, granted, allowed, denied); !done)
      return std::unexpected(done.error());
  }
  access_grant grant;
  for (const std::string& command : allowed)
    if (!denied.contains(command)) grant.emplace(command, *entries);
  return grant;
}

std::expected<access_grant, std::string> build_access_grant(const grant_hosts& hosts) {
  return build_access_grant(build_manifest_table(), hosts);
}

const std::vector<grant_entry>* admit(const access_grant& grant, std::string_view command,
                                      std::string_view webview_label, std::string_view window_label,
                                      std::string_view origin) {
  auto it = grant.find(command);
  if (it == grant.end()) return nullptr;
  // Exact text only: a prefix or a look-alike host must never pass for the embedded pages.
  const bool local = origin == fw::local_origin;
  std::optional<fw::url> address;
  bool parsed = false;
  for (const grant_entry& entry : it->second) {
    if (!any_matches(entry.window_patterns, window_label) &&
        !any_matches(entry.webview_patterns, webview_label))
      continue;
    if (std::holds_alternative<local_pages>(entry.origin)) {
      if (local) return &it->second;
      continue;
    }
    if (local) continue;
    if (!parsed) {
      // "null", an empty origin and unparsable text leave no address, which no pattern matches.
      address = fw::parse_url(origin);
      parsed = true;
    }
    if (address && matches(std::get<url_pattern>(entry.origin), *address)) return &it->second;
  }
  return nullptr;
}

}  // namespace velto
