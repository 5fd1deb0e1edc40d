// The application's own page draws its tooltips itself, below its dialogs and menus; the engine's would
// float above everything as windows of their own.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace velto {

// Main thread: the view shows none of the engine's tooltips while its page is the embedded one; other
// pages keep them.
void leave_tooltips_to_own_page(WebKitWebView* view);

}  // namespace velto
