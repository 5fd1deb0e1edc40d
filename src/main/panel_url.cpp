#include "src/main/panel_url.hpp"

#include <glib.h>

#include "framework/url.hpp"

namespace velto {

namespace {

bool is_panel_override(const std::string& arg, std::string_view compiled) {
  if (!g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr)) return false;
  auto wanted = fw::parse_url(arg);
  auto panel = fw::parse_url(compiled);
  if (!wanted || !panel) return false;
  // Hosts are compared as the parser reports them: ASCII lower-cased and IDNA-encoded, so
  // "A.Velto.Test" is the panel host too. Port, user, path, query and fragment may differ.
  return wanted->scheme == "https" && !wanted->host.empty() && wanted->host == panel->host;
}

}  // namespace

std::string choose_panel_url(std::span<const std::string> args, std::string_view compiled) {
  // The override keeps the argument's own text; only the check reads the parsed form.
  if (args.size() >= 2 && is_panel_override(args[1], compiled)) return args[1];
  return std::string(compiled);
}

}  // namespace velto
