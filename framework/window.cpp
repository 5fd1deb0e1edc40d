#include <fmt/format.h>
#include <gtk/gtk.h>

#include <future>

#include "framework/app_impl.hpp"
#include "framework/errors.hpp"
#include "framework/page_api.hpp"

namespace fw {

namespace {

struct view_link {
  app::impl* owner;
  std::shared_ptr<app::window_record> record;
};

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* link = static_cast<view_link*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::lock_guard lock(link->record->url_mutex);
  link->record->url = uri ? uri : "";
}

// The loop ends when no window exists any more, hidden ones included.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* link = static_cast<view_link*>(data);
  app::impl* owner = link->owner;
  bool none_left;
  {
    std::lock_guard lock(owner->windows_mutex);
    owner->windows.erase(link->record->label);
    none_left = owner->windows.empty();
  }
  if (link->record->view) g_signal_handlers_disconnect_by_data(link->record->view, link);
  link->record->view = nullptr;
  link->record->window = nullptr;
  delete link;
  if (none_left && owner->loop) g_main_loop_quit(owner->loop);
}

void paint_background(GtkWidget* window, WebKitWebView* view, rgba colour) {
  GdkRGBA c{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
  webkit_web_view_set_background_color(view, &c);
  std::string css = fmt::format("window {{ background-color: rgba({},{},{},{}); }}", colour.red, colour.green,
                                colour.blue, colour.alpha / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// One manager per view, so a window's scripts stay its own. Scripts run in the order they were added:
// the page-side objects first, so the window's own script can already use them.
WebKitUserContentManager* content_manager_for(const window_attributes& attributes, const app::impl& owner) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (attributes.page_api) add_top_frame_script(manager, page_api_script(owner.channel_key));
  for (const auto& script : owner.every_window_scripts) add_top_frame_script(manager, script);
  if (!attributes.init_script.empty()) add_top_frame_script(manager, attributes.init_script);
  return manager;
}

void carry_out(GtkWindow* w, const window_request& r) {
  using k = window_request::kind;
  switch (r.what) {
    case k::show:
      gtk_widget_show(GTK_WIDGET(w));
      break;
    case k::focus:
      gtk_window_present(w);
      break;
    case k::close:
      gtk_window_close(w);
      break;
    case k::set_size:
      gtk_window_resize(w, static_cast<int>(r.size.width), static_cast<int>(r.size.height));
      break;
    case k::center: {
      // GTK 3 centres only at mapping; move by hand from the monitor's work area.
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
      GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                                   : gdk_display_get_primary_monitor(display);
      if (!monitor) break;
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
      break;
    }
    case k::fullscreen:
      gtk_window_fullscreen(w);
      break;
    case k::unfullscreen:
      gtk_window_unfullscreen(w);
      break;
    case k::maximize:
      gtk_window_maximize(w);
      break;
    case k::unmaximize:
      gtk_window_unmaximize(w);
      break;
    case k::minimize:
      gtk_window_iconify(w);
      break;
    case k::keep_above:
      gtk_window_set_keep_above(w, TRUE);
      break;
    case k::no_keep_above:
      gtk_window_set_keep_above(w, FALSE);
      break;
    case k::decorate:
      gtk_window_set_decorated(w, TRUE);
      break;
    case k::undecorate:
      gtk_window_set_decorated(w, FALSE);
      break;
  }
}

// A new page starts with no listeners: the old page's must never receive the new page's events.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& record = *static_cast<view_link*>(data)->record;
  record.subscriptions.clear();
  record.document.clear();
}

}  // namespace

std::expected<void, std::string> app::impl::build_window(const window_attributes& a) {
  if (find(a.label)) return std::unexpected(fmt::format("a window labelled `{}` already exists", a.label));

  WebKitUserContentManager* manager = content_manager_for(a, *this);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, a.title.c_str());
  if (a.inner_size) {
    gtk_window_set_default_size(w, static_cast<int>(a.inner_size->width),
                                static_cast<int>(a.inner_size->height));
  }
  if (a.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(a.min_inner_size->width);
    hints.min_height = static_cast<int>(a.min_inner_size->height);
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w, a.resizable);
  gtk_window_set_decorated(w, a.decorations);
  gtk_window_set_keep_above(w, a.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, a.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, a.skip_taskbar);
  if (a.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(w, a.focused);
  gtk_window_set_accept_focus(w, a.focused);
  if (a.background) paint_background(window, view, *a.background);
  // Without a drop target on the view, dropped files go nowhere instead of replacing the page.
  if (a.file_drop_handling) gtk_drag_dest_unset(GTK_WIDGET(view));

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  auto record = std::make_shared<window_record>();
  record->label = a.label;
  record->window = window;
  record->view = view;
  {
    std::lock_guard lock(windows_mutex);
    windows.emplace(a.label, record);
  }
  auto* link = new view_link{this, record};
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), link);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), link);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), link);

  std::string url = std::holds_alternative<embedded_page>(a.page)
                        ? local_page_url(std::get<embedded_page>(a.page).path)
                        : std::get<external_page>(a.page).url;
  webkit_web_view_load_uri(view, url.c_str());
  if (a.maximized) gtk_window_maximize(w);
  if (a.visible) gtk_widget_show(window);
  return {};
}

std::expected<void, std::string> app::build_window(const window_attributes& a) {
  return impl_->build_window(a);
}

std::expected<void, std::string> app_handle::build_window(window_attributes a) const {
  if (impl_->queue.on_main_thread()) return impl_->build_window(a);
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto outcome = done->get_future();
  if (!impl_->queue.post(
          [impl = impl_, a = std::move(a), done] { done->set_value(impl->build_window(a)); })) {
    return std::unexpected(std::string(errors::loop_gone));
  }
  // A request dropped because the loop ended meanwhile leaves the promise unset.
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(errors::loop_gone));
  }
}

std::expected<void, std::string> app::request_window(std::string label, window_request request) {
  return handle().request_window(std::move(label), request);
}

std::expected<void, std::string> app_handle::request_window(std::string label, window_request request) const {
  bool handed = impl_->queue.post([impl = impl_.get(), label = std::move(label), request] {
    if (auto record = impl->find(label); record && record->window)
      carry_out(GTK_WINDOW(record->window), request);
  });
  if (!handed) return std::unexpected(std::string(errors::loop_gone));
  return {};
}

bool app::with_web_view(std::string label, std::function<void(WebKitWebView*)> work) {
  return impl_->queue.post([this, label = std::move(label), work = std::move(work)] {
    if (auto record = impl_->find(label); record && record->view) work(record->view);
  });
}

void app::add_script_for_every_window(std::string source) {
  impl_->every_window_scripts.push_back(std::move(source));
}

window_access app_handle::window_functions() const {
  app_handle self = *this;
  return window_access{[self](std::string label, window_request request) {
                         return self.request_window(std::move(label), request);
                       },
                       [self](std::string_view label) { return self.has_window(label); },
                       [self](window_attributes a) { return self.build_window(std::move(a)); },
                       [self](std::string label, std::optional<std::string> url) {
                         return self.clear_sites_then_load(std::move(label), std::move(url));
                       }};
}

}  // namespace fw
