#include "src/main/page_tooltips.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace velto {

namespace {

gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
  if (uri == nullptr || !std::string_view(uri).starts_with(fw::local_page_url(""))) return FALSE;
  // The view's own handler, which would show the engine's text, does not run.
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

}  // namespace

void leave_tooltips_to_own_page(WebKitWebView* view) {
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
}

}  // namespace velto
