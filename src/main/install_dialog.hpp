// The native question before a downloaded program is started or installed: a modal dialog of the shell
// over the calling window, Cancel focused, Escape and closing taken for Cancel.
#pragma once

#include "framework/app.hpp"
#include "src/dravik/commands.hpp"

namespace velto {

// Widget name of the dialog, so that it can be told apart from other windows.
inline constexpr const char* install_dialog_name = "velto-install-question";

// A confirmer that shows the dialog on the main thread and blocks its caller (any other thread) until
// the user answers. No when the calling window is gone or the loop has ended. The app must outlive the
// loop, as the application's own does.
dravik::confirmer install_dialog(fw::app& app);

}  // namespace velto
