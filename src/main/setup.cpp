#include "src/main/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "config/panel.hpp"
#include "framework/url.hpp"
#include "shared-signin/src/signout.hpp"
#include "src/dravik/commands.hpp"
#include "src/dravik/slots.hpp"
#include "src/main/bridge_script.hpp"
#include "src/main/init_scripts.hpp"
#include "src/main/media_permissions.hpp"
#include "src/main/page_background.hpp"
#include "src/main/page_tooltips.hpp"
#include "src/main/signin_settings.hpp"
#include "src/signin/handoff.hpp"
#include "src/signin/watcher.hpp"
#include "src/system_monitor/state.hpp"
#include "src/terminal/sessions.hpp"

namespace velto {

namespace {

fw::window_attributes splash_window(const std::string& title, const std::string& boot_lang) {
  fw::window_attributes a;
  a.label = "splash";
  a.page = fw::embedded_page{"splash.html"};
  a.title = title;
  a.inner_size = fw::logical_size{640, 400};
  a.resizable = false;
  a.decorations = false;
  a.always_on_top = true;
  a.skip_taskbar = true;
  a.centered = true;
  a.background = fw::rgba{0, 0, 0, 255};
  a.visible = true;
  a.file_drop_handling = true;
  a.init_script = splash_script(boot_lang);
  return a;
}

fw::window_attributes main_window(const std::string& title, const std::string& panel_url,
                                  const std::string& boot_lang) {
  fw::window_attributes a;
  a.label = "main";
  a.page = fw::embedded_page{"index.html"};
  a.title = title;
  a.inner_size = fw::logical_size{1280, 800};
  a.min_inner_size = fw::logical_size{480, 360};
  a.visible = false;  // shown by the splash hand-over
  a.maximized = true;
  a.background = initial_page_background(desktop_prefers_dark());
  a.file_drop_handling = false;
  a.init_script = main_script(panel_url, boot_lang, desktop_bridge_script());
  return a;
}

// The host of the runtime panel URL for the permission rule; an http(s) text that does not parse gives
// none, and then every request is denied.
std::optional<std::optional<std::string>> permission_host_of(const std::string& panel_url) {
  if (panel_url.size() < 4 || !panel_url.starts_with("http")) return std::nullopt;
  auto parsed = fw::parse_url(panel_url);
  if (!parsed || parsed->host.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{parsed->host};
}

// The main web view as the signed-out-elsewhere check sees it; only a handle, so the watcher may outlive
// the loop.
// The main window opens on the embedded page, whose own storage (the user's settings) is no web session of
// the platform: it stays, with the page.
signin::signout_view main_view_of(const fw::app_handle& handle) {
  return signin::signout_view{[handle](std::optional<std::string> url) {
                                return handle.clear_sites_then_load("main", std::move(url));
                              },
                              [handle] { return handle.has_window("main"); },
                              [handle] {
                                auto shown = handle.current_url("main");
                                auto page = shown ? fw::parse_url(*shown) : std::nullopt;
                                return page && page->origin() == fw::local_origin;
                              }};
}

void start_thread(auto&& body) {
  try {
    std::thread(std::forward<decltype(body)>(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

// A download no install took is of no use once the shell has ended, and the temporary folder is often in
// memory. One an install took is that install's: an update that started runs its own file.
void drop_pending_downloads(fw::state_registry& states) {
  if (auto* store = states.try_state<dravik::dravik_download_slot>()) dravik::drop_pending_download(*store);
  if (auto* update = states.try_state<dravik::update_download_slot>()) dravik::drop_pending_download(*update);
}

}  // namespace

void register_component_states(fw::state_registry& states, std::string_view compiled_panel_url) {
  states.manage(dravik::update_download_slot{});
  states.manage(dravik::dravik_download_slot{});
  // Made only when none is registered yet: creating it takes two full samples of the machine.
  if (compiled_panel_url.find("app/system-monitor") != std::string_view::npos &&
      states.try_state<system_monitor::monitor_state>() == nullptr) {
    states.manage(system_monitor::make_monitor_state());
  }
  if (compiled_panel_url.find("app/terminal") != std::string_view::npos) {
    states.manage(terminal::terminal_sessions{});
  }
}

std::expected<void, std::string> app_setup(fw::app& app, setup_input input, const setup_options& options) {
  register_component_states(app.states(), compiled_panel_url);
  app.at_loop_end([&states = app.states()] { drop_pending_downloads(states); });
  // The start URL goes to no window: the windows open on the panel URL chosen at start.
  (void)signin::run_signin_handoff(
      options.signin_store ? options.signin_store : [] { return make_signin_store(); }, input.panel_url);
  std::string boot_lang = boot_language();

  // A splash that cannot be made is only a missing splash.
  (void)app.build_window(splash_window(input.title, boot_lang));
  if (auto built = app.build_window(main_window(input.title, input.panel_url, boot_lang)); !built)
    return built;

  app.with_web_view("main", enable_media_settings);
  app.with_web_view("main", follow_page_background);
  app.with_web_view("main", leave_tooltips_to_own_page);
  if (auto host = permission_host_of(input.panel_url)) {
    app.with_web_view("main", [host = *host](WebKitWebView* view) { connect_permission_rule(view, host); });
  }

  if (signin::shared_signin_enabled()) {
    signin::signout_view view = main_view_of(app.handle());
    // On the loop's own thread: the check runs inline and never waits for the loop.
    (void)app.on_focus_gained("main",
                              [view, url = input.panel_url] { signin::watch_signed_out_step(view, url); });
    ++signin::watchers_started;
    start_thread([view, url = input.panel_url] { signin::signed_out_watcher(view, url); });
  }

  start_thread([handle = app.handle(), ready = options.ready, timing = options.timing] {
    splash_closer(handle, *ready, timing);
  });
  return {};
}

}  // namespace velto
