// Browsing data and focus: clearing the application's website data, then loading a page; hearing when a
// window gains focus.
#include <gtk/gtk.h>

#include "framework/app_impl.hpp"

namespace fw {

namespace {

struct pending_load {
  std::shared_ptr<app::impl> impl;
  std::string label;
  std::optional<std::string> url;
};

// The page loads only now, after the clearing ended (worked or not): loaded earlier, it could still be
// sent the old cookies.
void on_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<pending_load> load(static_cast<pending_load*>(data));
  (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
  if (!load->url) return;
  if (auto record = load->impl->find(load->label); record && record->view)
    webkit_web_view_load_uri(record->view, load->url->c_str());
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return FALSE;  // the window handles its focus as usual
}

void drop_listener(gpointer data, GClosure*) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

bool app_handle::clear_data_then_load(std::string label, std::optional<std::string> url) const {
  if (!impl_->find(label)) return false;
  return impl_->queue.run_or_post([impl = impl_, label = std::move(label), url = std::move(url)]() mutable {
    if (!impl->web_context || !impl->find(label)) return;
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(impl->web_context);
    auto* load = new pending_load{impl, std::move(label), std::move(url)};
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared, load);
  });
}

bool app::on_focus_gained(std::string_view label, std::function<void()> listener) {
  auto record = impl_->find(label);
  if (!record || !record->window) return false;
  g_signal_connect_data(record->window, "focus-in-event", G_CALLBACK(on_focus_in),
                        new std::function<void()>(std::move(listener)), drop_listener, GConnectFlags{});
  return true;
}

}  // namespace fw
