// The native question before a downloaded program is started or installed: a modal dialog of the shell
// over the calling window, Cancel focused, Escape and closing taken for Cancel, one at a time per window.
#pragma once

#include "framework/app.hpp"
#include "src/dravik/commands.hpp"

namespace velto {

// Widget name of the dialog, so that it can be told apart from other windows.
inline constexpr const char* install_dialog_name = "velto-install-question";

// Install takes no click and no key for this long after the dialog is shown or regains the focus, as
// browsers' security prompts do: a click or key meant for the page must not land on it.
inline constexpr unsigned install_arming_ms = 1000;

// A confirmer that shows the dialog on the main thread and blocks its caller (any other thread) until
// the user answers. No when the calling window is gone or the loop ends first; already_asking, at once,
// while that window shows another question. It keeps only the handle, so it may outlive the app.
dravik::confirmer install_dialog(fw::app_handle app);

}  // namespace velto
