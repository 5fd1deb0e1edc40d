// The main web view's own background: what shows where the page has drawn nothing yet (a window just
// shown, a page still loading). It takes the colour of the page's theme, so that a dark page never
// starts on a white frame.
#pragma once

#include "framework/window_request.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace velto {

// The page's window colour in the desktop's scheme, for the time before the page tells its own.
fw::rgba initial_page_background(bool prefers_dark);

// Main thread: whether the desktop's settings ask for a dark scheme, as the page's "system" theme reads it.
bool desktop_prefers_dark();

// Main thread: each time a page of the view has loaded, the window colour it shows (its `--bg`) becomes
// the view's background, so the stored theme holds for the next frame drawn before the page's.
void follow_page_background(WebKitWebView* view);

}  // namespace velto
