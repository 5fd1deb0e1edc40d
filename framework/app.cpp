#include <gtk/gtk.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "framework/app_impl.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"

namespace fw {

namespace {

// 32 random bytes as hex. The process cannot run without a key that pages cannot guess, so a failing
// random source ends it at once.
std::string draw_channel_key() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("random source for the command channel key");
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

std::string under(const char* base, const std::string& name) {
  g_autofree char* path = g_build_filename(base, name.c_str(), nullptr);
  return path;
}

WebKitWebContext* make_web_context(const app_definition& definition) {
  // Persistent website data, so the page's settings in local storage outlive the run.
  std::string data_dir = under(g_get_user_data_dir(), definition.identity.identifier);
  std::string cache_dir = under(g_get_user_cache_dir(), definition.identity.identifier);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // Pages come from the program itself and are never navigated back to: no memory cache of resources
  // and no back-forward cache, which a browser's model would keep.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  register_local_scheme(web_context, definition.assets);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(local_scheme).c_str());
  // The channel is fetched from pages of any admitted origin, so it answers cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(channel_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(channel_scheme).c_str());
  // The shell downloads through its own commands only: a page cannot drop a file anywhere, clicked or not.
  g_signal_connect(web_context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  return web_context;
}

void set_default_icon(const window_icon& icon) {
  if (icon.width <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4)) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

std::string local_page_url(std::string_view asset_path) {
  while (!asset_path.empty() && asset_path.front() == '/') asset_path.remove_prefix(1);
  return std::string(local_origin) + "/" + std::string(asset_path);
}

bool admitted(const app& owner, std::string_view command, std::string_view webview_label,
              std::string_view window_label, std::string_view origin) {
  const admission_fn& admit = owner.definition().admit;
  return admit && admit(command, webview_label, window_label, origin);
}

std::shared_ptr<app::window_record> app::impl::find(std::string_view label) const {
  std::lock_guard lock(windows_mutex);
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<app::window_record> app::impl::find(WebKitWebView* view) const {
  std::lock_guard lock(windows_mutex);
  for (const auto& [label, record] : windows)
    if (record->view == view) return record;
  return nullptr;
}

app::app(app_definition definition, command_handler commands)
    : definition_(std::move(definition)), impl_(std::make_shared<impl>()) {
  impl_->owner = this;
  impl_->channel_key = draw_channel_key();
  impl_->commands = std::move(commands);
  impl_->states = std::make_unique<state_registry>();
}

state_registry& app::states() {
  return *impl_->states;
}

async_runtime& app::runtime() {
  std::call_once(impl_->runtime_once, [this] { impl_->runtime = std::make_unique<async_runtime>(); });
  return *impl_->runtime;
}

const std::string& app::channel_key() const {
  return impl_->channel_key;
}

namespace {

std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The payload is JSON text by now; `only` names the one window it is for, if any. Queued requests run
// only while the app lives, so the owner is there when this one does.
bool post_event(app::impl& impl, std::optional<std::string> only, std::string event, std::string payload) {
  return impl.queue.post(
      [&impl, only = std::move(only), event = std::move(event), payload = std::move(payload)] {
        deliver_event(*impl.owner, only ? &*only : nullptr, event, payload);
      });
}

}  // namespace

bool app::emit(std::string event, nlohmann::json payload) {
  return handle().emit(std::move(event), std::move(payload));
}

bool app::emit_to(std::string label, std::string event, nlohmann::json payload) {
  return post_event(*impl_, std::move(label), std::move(event), payload_text(payload));
}

bool app::emit_text(std::string event, std::string payload_json) {
  return handle().emit_text(std::move(event), std::move(payload_json));
}

app::~app() {
  impl_->queue.close();
  // Tasks end here, on this thread: one ending later might otherwise drop the last handle on a worker
  // and wait there for its own pool.
  impl_->runtime.reset();
  if (impl_->web_context) g_object_unref(impl_->web_context);
  impl_->web_context = nullptr;
}

app::impl::~impl() {
  if (loop) g_main_loop_unref(loop);
}

app_handle app::handle() const {
  return app_handle(impl_);
}

GtkWidget* app::native_window(std::string_view label) const {
  return handle().native_window(label);
}

GtkWidget* app_handle::native_window(std::string_view label) const {
  auto record = impl_->find(label);
  return record ? record->window : nullptr;
}

WebKitWebView* app::web_view(std::string_view label) const {
  auto record = impl_->find(label);
  return record ? record->view : nullptr;
}

std::optional<std::string> app::current_url(std::string_view label) const {
  return handle().current_url(label);
}

bool app::post(std::function<void()> request) {
  return impl_->queue.post(std::move(request));
}

std::optional<std::string> app_handle::current_url(std::string_view label) const {
  auto record = impl_->find(label);
  if (!record) return std::nullopt;
  std::lock_guard lock(record->url_mutex);
  return record->url;
}

bool app_handle::emit(std::string event, nlohmann::json payload) const {
  return post_event(*impl_, std::nullopt, std::move(event), payload_text(payload));
}

bool app_handle::emit_text(std::string event, std::string payload_json) const {
  // The text goes into the page as a script expression: only a JSON value may.
  if (!nlohmann::json::accept(payload_json)) return false;
  return post_event(*impl_, std::nullopt, std::move(event), std::move(payload_json));
}

bool app_handle::post(std::function<void()> request) const {
  return impl_->queue.post(std::move(request));
}

bool app_handle::exit(int code) const {
  return impl_->queue.run_or_post([impl = impl_, code] {
    impl->exit_code = code;
    g_main_loop_quit(impl->loop);
  });
}

bool app::on_main_thread() const {
  return handle().on_main_thread();
}

bool app_handle::on_main_thread() const {
  return impl_->queue.on_main_thread();
}

void app::at_loop_end(std::function<void()> work) {
  impl_->at_loop_end.push_back(std::move(work));
}

bool app::exit(int code) {
  return handle().exit(code);
}

std::expected<int, std::string> app::run(const setup_hook& setup) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open display");
  impl_->queue.attach();
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  impl_->web_context = make_web_context(definition_);
  register_channel_scheme(impl_->web_context, *this);
  set_default_icon(definition_.icon);

  if (auto done = setup(*this); !done) {
    std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
    std::fflush(stderr);
    std::abort();
  }
  bool any_window;
  {
    std::lock_guard lock(impl_->windows_mutex);
    any_window = !impl_->windows.empty();
  }
  if (any_window) g_main_loop_run(impl_->loop);
  impl_->queue.close();
  // Windows still open after an exit request go with the app, so their web views end cleanly.
  std::vector<GtkWidget*> left;
  {
    std::lock_guard lock(impl_->windows_mutex);
    for (const auto& [label, record] : impl_->windows)
      if (record->window) left.push_back(record->window);
  }
  for (GtkWidget* window : left) gtk_widget_destroy(window);
  for (auto& work : std::exchange(impl_->at_loop_end, {})) work();
  return impl_->exit_code;
}

std::expected<int, std::string> run_app(app_definition definition, command_handler commands,
                                        const setup_hook& setup) {
  app application(std::move(definition), std::move(commands));
  return application.run(setup);
}

}  // namespace fw
