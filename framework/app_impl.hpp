// What the framework's own files share about a running application; not for components.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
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
};

struct app::impl {
  main_queue queue;
  GMainLoop* loop = nullptr;
  WebKitWebContext* web_context = nullptr;
  int exit_code = 0;
  std::string channel_key;  // per run, drawn from the system's random source

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<window_record>, std::less<>> windows;

  std::shared_ptr<window_record> find(std::string_view label) const;
};

// The local scheme serves the embedded assets of `context` on `web_context`.
void register_local_scheme(WebKitWebContext* web_context, const velto::asset_table& assets);

}  // namespace fw
