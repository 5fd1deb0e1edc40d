// Browsing data and focus: clearing every site's website data but the local pages' own, then loading a
// page; hearing when a window gains focus.
#include <gtk/gtk.h>

#include <string_view>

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
void load_now(std::unique_ptr<pending_load> load) {
  if (!load->url) return;
  if (auto record = load->impl->find(load->label); record && record->view)
    webkit_web_view_load_uri(record->view, load->url->c_str());
}

void on_removed(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<pending_load> load(static_cast<pending_load*>(data));
  (void)webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
  load_now(std::move(load));
}

// The engine files website data by site name, the registrable domain of an http(s) origin; the local
// scheme's own storage is filed under none and so never listed. A site named like the local host or its
// host form is kept all the same.
bool is_local_site(const char* name) {
  std::string_view site = name ? name : "";
  return site.empty() || site == "localhost" || site == local_host_form;
}

void on_fetched(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<pending_load> load(static_cast<pending_load*>(data));
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
  GList* sites = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
  GList* foreign = nullptr;
  for (GList* at = sites; at; at = at->next) {
    auto* site = static_cast<WebKitWebsiteData*>(at->data);
    if (!is_local_site(webkit_website_data_get_name(site))) foreign = g_list_prepend(foreign, site);
  }
  if (!foreign) {
    load_now(std::move(load));
  } else {
    webkit_website_data_manager_remove(manager, WEBKIT_WEBSITE_DATA_ALL, foreign, nullptr, on_removed,
                                       load.release());
    g_list_free(foreign);
  }
  g_list_free_full(sites, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return FALSE;  // the window handles its focus as usual
}

void drop_listener(gpointer data, GClosure*) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// On the loop's thread: the sites are listed first, and the end of their removal loads the page.
bool app_handle::clear_sites_then_load(std::string label, std::optional<std::string> url) const {
  if (!impl_->find(label)) return false;
  return impl_->queue.run_or_post([impl = impl_, label = std::move(label), url = std::move(url)]() mutable {
    if (!impl->web_context || !impl->find(label)) return;
    webkit_website_data_manager_fetch(webkit_web_context_get_website_data_manager(impl->web_context),
                                      WEBKIT_WEBSITE_DATA_ALL, nullptr, on_fetched,
                                      new pending_load{impl, std::move(label), std::move(url)});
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
