#include "src/main/window_commands.hpp"

#include <glib.h>

#include <algorithm>
#include <map>

#include "framework/url.hpp"
#include "src/common/spawn.hpp"
#include "src/main/init_scripts.hpp"

namespace velto {

namespace {

using kind = fw::window_request::kind;

struct address_errors {
  std::string_view no_panel, bad_address, foreign_host;
};
constexpr address_errors open_window_errors{"velto_open_window: no panel address",
                                            "velto_open_window: bad address",
                                            "velto_open_window: foreign host refused"};
constexpr address_errors open_app_window_errors{"velto_open_app_window: no panel address", "bad address",
                                                "foreign host refused"};

// Only pages of the compiled-in panel host, on any port and path.
std::expected<fw::url, std::string> panel_address(std::string_view url, std::string_view compiled_panel_url,
                                                  const address_errors& errors) {
  auto panel = fw::parse_url(compiled_panel_url);
  if (!panel) return std::unexpected(std::string(errors.no_panel));
  auto page = fw::parse_url(url);
  if (!page) return std::unexpected(std::string(errors.bad_address));
  if (page->scheme != "https" || page->host.empty() || page->host != panel->host) {
    return std::unexpected(std::string(errors.foreign_host));
  }
  return *page;
}

double clamp(std::optional<double> value, double fallback, double low, double high) {
  return std::min(std::max(value.value_or(fallback), low), high);
}

}  // namespace

fw::reply velto_window_ctl(const fw::caller& window, std::string_view op, std::optional<double> width,
                           std::optional<double> height, const fw::window_requester& request) {
  // Each op's requests, in order; the last one decides the answer.
  static const std::map<std::string_view, std::vector<kind>, std::less<>> ops{
      {"close", {kind::close}},           {"front", {kind::show, kind::focus}},
      {"ontop", {kind::keep_above}},      {"notontop", {kind::no_keep_above}},
      {"framed", {kind::decorate}},       {"frameless", {kind::undecorate}},
      {"maximize", {kind::maximize}},     {"minimize", {kind::minimize}},
      {"fullscreen", {kind::fullscreen}},
  };
  const std::string& label = window.window_label;
  if (op == "size") {
    fw::logical_size size{clamp(width, 1280, 320, 7680), clamp(height, 800, 240, 4320)};
    (void)request(label, {kind::unfullscreen});
    (void)request(label, {kind::unmaximize});
    if (auto set = request(label, {kind::set_size, size}); !set) return std::unexpected(set.error());
    (void)request(label, {kind::center});
    return nullptr;
  }
  auto found = ops.find(op);
  if (found == ops.end()) return std::unexpected("velto_window_ctl: unknown op");
  std::expected<void, std::string> last;
  for (kind k : found->second) last = request(label, {k});
  if (!last) return std::unexpected(last.error());
  return nullptr;
}

std::string clean_window_label(std::optional<std::string_view> label) {
  std::string cleaned;
  for (char c : label.value_or("velto-game")) {
    if (cleaned.size() == 48) break;
    if (g_ascii_isalnum(c) || c == '_' || c == '-') cleaned += c;
  }
  return cleaned.empty() ? "velto-game" : cleaned;
}

fw::reply velto_open_window(const open_window_args& args, std::string_view compiled_panel_url,
                            const fw::window_access& windows, std::string_view bridge) {
  auto page = panel_address(args.url, compiled_panel_url, open_window_errors);
  if (!page) return std::unexpected(page.error());
  std::string label = clean_window_label(args.label);
  if (windows.exists(label)) {  // brought forward, never navigated
    (void)windows.request(label, {kind::show});
    (void)windows.request(label, {kind::focus});
    return nullptr;
  }
  fw::window_attributes a;
  a.label = label;
  a.page = fw::external_page{page->to_string()};
  a.title = args.title.value_or("ولتو");
  a.inner_size = fw::logical_size{clamp(args.width, 1280, 480, 7680), clamp(args.height, 800, 360, 4320)};
  a.focused = true;
  auto panel = fw::parse_url(compiled_panel_url);
  a.init_script = "window.__VL_PANEL_URL=" + quoted_literal(panel->to_string()) + ";\n" + std::string(bridge);
  if (auto built = windows.build(std::move(a)); !built) return std::unexpected(built.error());
  (void)windows.request(label, {kind::focus});
  return nullptr;
}

fw::reply velto_open_app_window(std::string_view url, std::string_view compiled_panel_url,
                                const std::string& executable) {
  auto page = panel_address(url, compiled_panel_url, open_app_window_errors);
  if (!page) return std::unexpected(page.error());
  // The executable is taken as the path it is; the shared helper keeps our descriptors and
  // signal settings out of the new instance.
  auto pid =
      spawn_program({executable, page->to_string()}, child_streams::inherit, program_lookup::exact_path);
  if (!pid) return std::unexpected(pid.error());
  // Not waited for, but reaped when it ends, so no zombie stays behind.
  reap_later(*pid);
  return nullptr;
}

}  // namespace velto
