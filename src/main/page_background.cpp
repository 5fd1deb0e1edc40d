#include "src/main/page_background.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace velto {

namespace {

// The `--bg` of the page's light and dark palettes.
constexpr fw::rgba light_window{243, 243, 243, 255};
constexpr fw::rgba dark_window{31, 31, 31, 255};

// The window behind the view shows until the view's first frame arrives: it takes the colour too, through
// one style provider of its own that each new colour replaces.
void paint_window(GtkWidget* window, const GdkRGBA& colour) {
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), "velto-page-background"));
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_set_data_full(G_OBJECT(window), "velto-page-background", provider, g_object_unref);
  }
  char* rgb = gdk_rgba_to_string(&colour);
  char* css = g_strdup_printf("window { background-color: %s; }", rgb);
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  g_free(css);
  g_free(rgb);
}

void on_page_colour(GObject* source, GAsyncResult* result, gpointer) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(source);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  if (value == nullptr) return;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    GdkRGBA colour;
    // A page without the palette (another panel's) leaves the background as it was.
    if (gdk_rgba_parse(&colour, text) && colour.alpha >= 1.0) {
      webkit_web_view_set_background_color(view, &colour);
      GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
      if (gtk_widget_is_toplevel(window)) paint_window(window, colour);
    }
    g_free(text);
  }
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  constexpr std::string_view read =
      "getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()";
  webkit_web_view_evaluate_javascript(view, read.data(), static_cast<gssize>(read.size()), nullptr, nullptr,
                                      nullptr, on_page_colour, nullptr);
}

}  // namespace

fw::rgba initial_page_background(bool prefers_dark) {
  return prefers_dark ? dark_window : light_window;
}

bool desktop_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean dark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  std::string_view name = theme ? theme : "";
  // A theme's dark variant is named "<theme>-dark" or "<theme>:dark".
  bool dark_theme = name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("-Dark");
  g_free(theme);
  return dark || dark_theme;
}

void follow_page_background(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace velto
