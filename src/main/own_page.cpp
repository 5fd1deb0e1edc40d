#include "src/main/own_page.hpp"

#include "config/panel.hpp"
#include "framework/app.hpp"
#include "framework/url.hpp"

namespace velto {

bool is_own_page(std::string_view window_label, std::string_view origin) {
  if (window_label != "main") return false;
  // An opaque origin ("null") or none at all parses to nothing: never ours.
  std::optional<fw::url> page = fw::parse_url(origin);
  if (!page) return false;
  if (page->scheme == fw::local_scheme || page->host == fw::local_host_form) return true;
  // The compiled-in host only: a first argument that moved the main window elsewhere must not widen
  // what counts as ours.
  std::optional<fw::url> panel = fw::parse_url(compiled_panel_url);
  return panel && page->scheme == "https" && page->host == panel->host;
}

std::string not_own_page(std::string_view who) {
  return std::string(who) + ": not the application's own page";
}

}  // namespace velto
