// What the framework's own files share about a running application; not for components.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "framework/app.hpp"
#include "framework/main_queue.hpp"

namespace fw {

struct app::window_record {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  mutable std::mutex url_mutex;
  std::string url;  // the page the view shows now; written on the main thread, read from any
  // Main thread only: the listener ids of the current page by event name; a new page starts with none.
  std::map<std::string, std::set<std::int64_t>, std::less<>> subscriptions;
  // Main thread only: the token of the document that subscribed, which delivery scripts carry.
  std::string document;
};

struct app::impl {
  ~impl();
  // Set for the app's whole life; requests on the queue run only while it lives (~app closes it).
  app* owner = nullptr;
  main_queue queue;
  GMainLoop* loop = nullptr;
  WebKitWebContext* web_context = nullptr;
  int exit_code = 0;
  std::string channel_key;  // per run, drawn from the system's random source
  command_handler commands;
  std::vector<std::string> every_window_scripts;
  std::vector<std::function<void()>> at_loop_end;  // main thread only
  std::unique_ptr<state_registry> states;
  std::once_flag runtime_once;
  std::unique_ptr<async_runtime> runtime;

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<window_record>, std::less<>> windows;

  std::shared_ptr<window_record> find(std::string_view label) const;
  std::expected<void, std::string> build_window(const window_attributes& attributes);  // main thread
  std::shared_ptr<window_record> find(WebKitWebView* view) const;
};

// The command channel's scheme: every page call arrives here.
void register_channel_scheme(WebKitWebContext* web_context, app& owner);

// Delivers an event on the main thread to the windows it is for (all when `only` is null).
void deliver_event(app& owner, const std::string* only, const std::string& event,
                   const std::string& payload_json);

// The framework's own operations; nothing when it offers no operation of that name.
std::optional<reply> framework_operation(app& owner, app::window_record& from, std::string_view name,
                                         nlohmann::json args);

// The local scheme serves what `assets` finds on `web_context`; `assets` must outlive the web context.
void register_local_scheme(WebKitWebContext* web_context, const asset_lookup_fn& assets);

// Whether the application admits a page call; refused when it gave no admission rule.
bool admitted(const app& owner, std::string_view command, std::string_view webview_label,
              std::string_view window_label, std::string_view origin);

}  // namespace fw
