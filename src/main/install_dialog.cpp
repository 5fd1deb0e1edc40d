#include "src/main/install_dialog.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "src/main/install_consent.hpp"
#include "src/main/window_title.hpp"

namespace velto {

namespace {

using dravik::answer;

// The one answer of one dialog: the first of its response and its destruction sets it.
struct pending_answer {
  std::promise<answer> promise;
  bool given = false;
  void give(answer said) {
    if (std::exchange(given, true)) return;
    promise.set_value(said);
  }
};

// Main thread only: the windows that show a question now.
std::set<std::string>& windows_asking() {
  static std::set<std::string> labels;
  return labels;
}

// One shown question, owned by its dialog: its answer, and whether Install may act yet.
struct question {
  std::unique_ptr<pending_answer> answer_of;
  std::string label;  // of the window it is shown over
  GtkWidget* accept = nullptr;
  guint timer = 0;
  bool armed = false;

  void disarm() {
    armed = false;
    gtk_widget_set_sensitive(accept, FALSE);
    if (timer != 0) g_source_remove(std::exchange(timer, 0));
  }
  void arm_later() {
    disarm();
    timer = g_timeout_add(install_arming_ms, arm_now, this);
  }
  static gboolean arm_now(gpointer data) {
    auto* self = static_cast<question*>(data);
    self->timer = 0;
    self->armed = true;
    gtk_widget_set_sensitive(self->accept, TRUE);
    return G_SOURCE_REMOVE;
  }
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* asked = static_cast<question*>(data);
  // An Install that is not armed yet does nothing, however it was activated.
  if (response == GTK_RESPONSE_ACCEPT && !asked->armed) return;
  asked->answer_of->give(response == GTK_RESPONSE_ACCEPT ? answer::yes : answer::no);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<question*>(data)->arm_later();
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<question*>(data)->disarm();
  return FALSE;
}

// Destroyed without an answer (its window closed, the app ending): a no. At destruction, not when the
// last reference goes, so the window may ask again at once.
void on_destroy(GtkWidget*, gpointer data) {
  auto* asked = static_cast<question*>(data);
  asked->answer_of->give(answer::no);
  if (asked->timer != 0) g_source_remove(std::exchange(asked->timer, 0));
  windows_asking().erase(asked->label);
}

void forget_question(gpointer data) {
  delete static_cast<question*>(data);
}

// Children take the default direction, not their parent's: set it on every one.
void set_direction(GtkWidget* widget, gpointer data) {
  gtk_widget_set_direction(widget, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), set_direction, data);
}

void show_dialog(const fw::app_handle& app, const std::string& label, const consent_texts& texts,
                 std::unique_ptr<pending_answer> answer_of) {
  GtkWidget* parent = app.native_window(label);
  if (parent == nullptr) return answer_of->give(answer::no);
  if (!windows_asking().insert(label).second) return answer_of->give(answer::already_asking);
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(parent), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  gtk_widget_set_name(dialog, install_dialog_name);
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail.c_str());
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), texts.cancel.c_str(), GTK_RESPONSE_CANCEL);
  auto* asked =
      new question{std::move(answer_of), label,
                   gtk_dialog_add_button(GTK_DIALOG(dialog), texts.accept.c_str(), GTK_RESPONSE_ACCEPT)};
  g_object_set_data_full(G_OBJECT(dialog), "velto-question", asked, forget_question);
  // Enter, like Escape, must never mean yes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  if (texts.right_to_left) set_direction(dialog, GINT_TO_POINTER(GTK_TEXT_DIR_RTL));
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), asked);
  g_signal_connect(dialog, "focus-in-event", G_CALLBACK(on_focus_in), asked);
  g_signal_connect(dialog, "focus-out-event", G_CALLBACK(on_focus_out), asked);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), asked);
  asked->arm_later();  // also where the window system never gives the dialog the focus
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(cancel);
}

}  // namespace

dravik::confirmer install_dialog(fw::app_handle app) {
  return [app](const dravik::install_question& question) -> answer {
    // On the main thread the wait below would hold the loop that shows the dialog.
    if (app.on_main_thread()) return answer::no;
    consent_texts texts = install_consent_texts(text_locale(), question);
    auto answer_of = std::make_unique<pending_answer>();
    std::future<answer> answered = answer_of->promise.get_future();
    // Shared: a posted request must be copyable; whoever drops it last without showing answers no.
    auto held = std::make_shared<std::unique_ptr<pending_answer>>(std::move(answer_of));
    bool posted = app.post([app, held, texts, label = question.window_label] {
      show_dialog(app, label, texts, std::move(*held));
    });
    if (!posted) return answer::no;
    try {
      return answered.get();
    } catch (const std::future_error&) {
      return answer::no;  // the request was dropped with the loop: the promise went without an answer
    }
  };
}

}  // namespace velto
