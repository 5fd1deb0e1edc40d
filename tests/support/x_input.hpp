// Input as the X server gives it (XTest: the same pointer and key events a user's devices make), and
// what the server shows: menus mapped on screen and the parts of a window that were repainted.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "tests/support/webview_harness.hpp"

struct _XDisplay;

namespace velto::test {

class x_session {
 public:
  x_session();  // its own connection to $DISPLAY
  ~x_session();
  x_session(const x_session&) = delete;
  x_session& operator=(const x_session&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Moves the pointer to (x, y) of the screen, then presses and releases `button` (1 left, 3 right).
  void click(int x, int y, int button = 1);
  // Presses and releases the key of the X key symbol `name` ("Tab", "Escape", "Return", "1"), with the
  // keys of `held` ("Shift_L", "Alt_L") held down around it.
  void key(const std::string& name, std::initializer_list<const char*> held = {});
  // Writes the whole screen, menus included, to a PNG file.
  bool screen_png(const std::string& path);
  // Menus the server shows now: mapped windows whose window type is one of the menu types.
  int menus_shown();

  // Repaints of `window` counted from `watch` on, the area as the union's bounding box in pixels of the
  // window; `damaged` first waits until the server has answered every request made so far.
  void watch(unsigned long window);
  long damaged();

 private:
  ::_XDisplay* display_ = nullptr;
  unsigned long damage_ = 0;
  int damage_event_ = 0;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  bool any_ = false;
};

// Where the web view of window `label` begins on the screen, and the X window it draws into.
std::pair<int, int> view_origin(shell_driver& shell, const std::string& label = "main");
unsigned long view_xid(shell_driver& shell, const std::string& label = "main");

}  // namespace velto::test
