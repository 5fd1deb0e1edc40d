// The shell's install question as the tests find and answer it, and the page calls that lead to it.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include <string>

#include "src/main/install_dialog.hpp"
#include "tests/support/webview_harness.hpp"

namespace velto::test {

// Calls a command from the page and gives {ok, value} or {ok: false, error}.
inline std::string page_call(const std::string& command, const std::string& args) {
  return "try { return { ok: true, value: await window.__VL_SHELL__.invoke('" + command + "', " + args +
         ") }; } catch (e) { return { ok: false, error: e }; }";
}

// Starts the call without waiting for it; `started_answer` then waits for its answer.
inline std::string start_call(const std::string& command, const std::string& args) {
  return "window.__answer = (async () => { " + page_call(command, args) + " })(); return true;";
}
inline constexpr const char* started_answer = "return await window.__answer;";

// The chunk call of `command` carrying `bytes`, base64-encoded as the platform's pages send them.
inline std::string chunk_call(const std::string& command, const std::string& bytes) {
  gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = page_call(command, std::string("{ data: '") + data + "' }");
  g_free(data);
  return text;
}

// The install questions shown now (main thread only); `found` is the last of them.
inline int shown_questions(GtkWidget** found = nullptr) {
  GList* windows = gtk_window_list_toplevels();
  int count = 0;
  for (GList* at = windows; at != nullptr; at = at->next) {
    GtkWidget* window = GTK_WIDGET(at->data);
    if (g_strcmp0(gtk_widget_get_name(window), velto::install_dialog_name) != 0 ||
        !gtk_widget_get_visible(window))
      continue;
    ++count;
    if (found) *found = window;
  }
  g_list_free(windows);
  return count;
}

inline GtkWidget* shown_question() {
  GtkWidget* found = nullptr;
  shown_questions(&found);
  return found;
}

inline bool question_shown(shell_driver& shell) {
  return shell.on_main([] { return shown_question() != nullptr; });
}

// Whether the shown question's Install button takes input now.
inline bool install_armed(shell_driver& shell) {
  return shell.on_main([] {
    GtkWidget* dialog = shown_question();
    GtkWidget* yes =
        dialog ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT) : nullptr;
    return yes != nullptr && gtk_widget_is_sensitive(yes);
  });
}

// As a click on the question's Install button would, once it takes clicks.
inline bool answer_yes(shell_driver& shell) {
  if (!eventually([&] { return question_shown(shell) && install_armed(shell); })) return false;
  return shell.on_main([] {
    GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(shown_question()), GTK_RESPONSE_ACCEPT);
    if (yes == nullptr) return false;
    gtk_button_clicked(GTK_BUTTON(yes));
    return true;
  });
}

}  // namespace velto::test
