// The web-view application: GTK main loop, the shared web context, windows each holding one web view.
// Everything that touches GTK or WebKit runs on the main thread; other threads reach it through post().
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "framework/app_definition.hpp"
#include "framework/call.hpp"
#include "framework/window_request.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;

namespace fw {

// The local scheme that serves the embedded assets; a page is local exactly when its origin is this.
inline constexpr std::string_view local_scheme = "vlapp";
inline constexpr std::string_view local_origin = "vlapp://localhost";
// The host form of the local origin that some platforms use instead of a scheme of its own.
inline constexpr std::string_view local_host_form = "vlapp.localhost";
// The command channel: pages POST to vlipc://localhost/<command>.
inline constexpr std::string_view channel_scheme = "vlipc";

std::string local_page_url(std::string_view asset_path);  // "index.html" -> "vlapp://localhost/index.html"

class app;
class app_handle;
class state_registry;
class async_runtime;

// Setup runs once on the main thread after the application exists and before the loop starts.
using setup_hook = std::function<std::expected<void, std::string>(app&)>;

class app {
 public:
  // Opaque outside the framework's own files.
  struct window_record;
  struct impl;

  // `commands` receives every admitted page call that is not one of the framework's own operations.
  app(app_definition definition, command_handler commands);
  ~app();
  app(const app&) = delete;
  app& operator=(const app&) = delete;

  const app_definition& definition() const { return definition_; }

  // Main thread. Fails when the label is taken or the window cannot be made.
  std::expected<void, std::string> build_window(const window_attributes& attributes);

  // Main thread: the native pieces of a window, or null when no window has that label.
  GtkWidget* native_window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;

  // Any thread: the page address a window shows now, or nothing when it is gone.
  std::optional<std::string> current_url(std::string_view label) const;
  bool has_window(std::string_view label) const { return current_url(label).has_value(); }

  // Any thread. Succeeds once handed to the loop (a window gone by then is left alone); fails when the
  // loop is gone. Never waits for the request to take effect.
  std::expected<void, std::string> request_window(std::string label, window_request request);
  // Any thread: runs `work` on the main thread with the window's web view, when the window still exists.
  bool with_web_view(std::string label, std::function<void(WebKitWebView*)> work);

  // Main thread: runs `listener` on the main thread each time the window gains focus. False when no
  // window has that label.
  bool on_focus_gained(std::string_view label, std::function<void()> listener);

  // Main thread, before windows are built: a script every window's pages get after the framework's own
  // page objects and before the window's own script (tests put fake clocks there).
  void add_script_for_every_window(std::string source);

  // Any thread. False when the loop is gone.
  bool post(std::function<void()> request);
  bool on_main_thread() const;
  // Main thread, before the loop ends: `work` runs on the main thread once the loop has ended and the
  // windows are gone, in the order given, before run returns.
  void at_loop_end(std::function<void()> work);
  // Any thread: ends the loop with this exit code. False when the loop is gone.
  bool exit(int code);

  // Any thread: the component states, kept for the whole run.
  state_registry& states();
  // Any thread: the shared async runtime, created on first use.
  async_runtime& runtime();

  // Any thread: hands an event to every page that listens for it and is still admitted (emit), or to
  // those of one window (emit_to). False when the loop is gone.
  bool emit(std::string event, nlohmann::json payload);
  bool emit_to(std::string label, std::string event, nlohmann::json payload);
  // emit with the payload already written as JSON text, for payloads whose members keep a fixed order
  // (a json object would sort them). False, and nothing sent, when the text is not one JSON value.
  bool emit_text(std::string event, std::string payload_json);

  // A handle for threads of the shell's own that may outlive the loop (and this object).
  app_handle handle() const;

  // This run's command-channel key. Pages get it only inside the top-frame page script.
  const std::string& channel_key() const;

  // For the framework's own files.
  impl& internals() { return *impl_; }

  // Runs setup and then the loop until no window exists or exit is asked for; returns the exit code.
  std::expected<int, std::string> run(const setup_hook& setup);

 private:
  app_definition definition_;
  std::shared_ptr<impl> impl_;  // shared with the handles, which may outlive the app
};

// What a thread may keep of the app for as long as it likes: once the loop is gone every request fails
// (or finds no window) instead of touching freed memory.
class app_handle {
 public:
  explicit app_handle(std::shared_ptr<app::impl> impl) : impl_(std::move(impl)) {}
  bool post(std::function<void()> request) const;
  bool on_main_thread() const;
  // Main thread only (a posted request runs there): the window's native widget, or null when gone.
  GtkWidget* native_window(std::string_view label) const;
  bool exit(int code) const;
  std::expected<void, std::string> request_window(std::string label, window_request request) const;
  std::optional<std::string> current_url(std::string_view label) const;
  bool has_window(std::string_view label) const { return current_url(label).has_value(); }
  // As app::emit and app::emit_text; false once the loop (or the app) is gone.
  bool emit(std::string event, nlohmann::json payload) const;
  bool emit_text(std::string event, std::string payload_json) const;
  // Builds on the main thread; from another thread it waits for the outcome.
  std::expected<void, std::string> build_window(window_attributes attributes) const;
  // Clears the website data of every site but the local pages (the application has one data store: the
  // sites' cookies, storage and caches go, the local pages keep their storage), then loads `url`, when
  // given, in the window's view once the clearing has ended. False when the window or the loop is gone.
  // Never waits; on the main thread it starts at once.
  bool clear_sites_then_load(std::string label, std::optional<std::string> url) const;
  // The window operations as plain functions, for commands that must not depend on the framework.
  window_access window_functions() const;

 private:
  std::shared_ptr<app::impl> impl_;
};

// Builds the application from its definition and runs it. Start failures come back as errors.
std::expected<int, std::string> run_app(app_definition definition, command_handler commands,
                                        const setup_hook& setup);

}  // namespace fw
