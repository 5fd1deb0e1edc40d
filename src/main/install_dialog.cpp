#include "src/main/install_dialog.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <utility>

#include "src/main/install_consent.hpp"
#include "src/main/window_title.hpp"

namespace velto {

namespace {

// The one answer of one dialog: the first of its response and its destruction sets it.
struct pending_answer {
  std::promise<bool> promise;
  bool given = false;
  void give(bool yes) {
    if (std::exchange(given, true)) return;
    promise.set_value(yes);
  }
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  static_cast<pending_answer*>(data)->give(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Destroyed without an answer (its window closed, the app ending): a no.
void forget_answer(gpointer data) {
  auto* answer = static_cast<pending_answer*>(data);
  answer->give(false);
  delete answer;
}

// Children take the default direction, not their parent's: set it on every one.
void set_direction(GtkWidget* widget, gpointer data) {
  gtk_widget_set_direction(widget, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), set_direction, data);
}

void show_dialog(fw::app& app, const std::string& label, const consent_texts& texts,
                 std::unique_ptr<pending_answer> answer) {
  GtkWidget* parent = app.native_window(label);
  if (parent == nullptr) return answer->give(false);
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  gtk_widget_set_name(dialog, install_dialog_name);
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail.c_str());
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), texts.accept.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter, like Escape, must never mean yes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  if (texts.right_to_left) set_direction(dialog, GINT_TO_POINTER(GTK_TEXT_DIR_RTL));
  pending_answer* raw = answer.release();
  g_object_set_data_full(G_OBJECT(dialog), "velto-answer", raw, forget_answer);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), raw);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(cancel);
}

}  // namespace

dravik::confirmer install_dialog(fw::app& app) {
  fw::app* application = &app;
  return [application](const dravik::install_question& question) -> bool {
    // On the main thread the wait below would hold the loop that shows the dialog.
    if (application->on_main_thread()) return false;
    consent_texts texts = install_consent_texts(text_locale(), question);
    auto answer = std::make_unique<pending_answer>();
    std::future<bool> answered = answer->promise.get_future();
    // Shared: a posted request must be copyable; whoever drops it last without showing answers no.
    auto held = std::make_shared<std::unique_ptr<pending_answer>>(std::move(answer));
    bool posted = application->post([application, held, texts, label = question.window_label] {
      show_dialog(*application, label, texts, std::move(*held));
    });
    if (!posted) return false;
    try {
      return answered.get();
    } catch (const std::future_error&) {
      return false;  // the request was dropped with the loop: the promise went without an answer
    }
  };
}

}  // namespace velto
