/*
 * Fakes pointer and key input over its own X connection and reads back what the server shows: a
 * picture of the screen, mapped menus and repainted areas. Without a server or its XTest extension
 * the session keeps no display, so `ok` has to be asked before the other calls, which use the
 * display unchecked. The two free functions look from the toolkit's side instead, through
 * `on_main`, and yield a screen point as `click` takes it and a window id as `watch` takes it.
 */
#include "tests/support/x_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>

namespace velto::test {

x_session::x_session() : display_(XOpenDisplay(nullptr)) {
  int event = 0, error = 0, major = 0, minor = 0;
  // A server without XTest is treated like no server: the cleared pointer makes `ok` false and
  // leaves the destructor nothing to close.
  if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

x_session::~x_session() {
  if (!display_) return;
  // The damage object belongs to this connection, so it goes first, while the connection is still
  // open.
  if (damage_) XDamageDestroy(display_, damage_);
  XCloseDisplay(display_);
}

void x_session::click(int x, int y, int button) {
  // Screen -1 means the one the pointer is on. The motion has to come first, since a faked button
  // event carries no position of its own.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  XSync(display_, False);
}

void x_session::key(const std::string& name, std::initializer_list<const char*> held) {
  auto code = [&](const char* symbol) { return XKeysymToKeycode(display_, XStringToKeysym(symbol)); };
  // For "Tab" with "Shift_L" held the server sees Shift_L down, Tab down, Tab up, Shift_L up, so
  // the modifier covers the whole tap.
  for (const char* h : held) XTestFakeKeyEvent(display_, code(h), True, CurrentTime);
  XTestFakeKeyEvent(display_, code(name.c_str()), True, CurrentTime);
  XTestFakeKeyEvent(display_, code(name.c_str()), False, CurrentTime);
  for (const char* h : held) XTestFakeKeyEvent(display_, code(h), False, CurrentTime);
  XSync(display_, False);
}

bool x_session::screen_png(const std::string& path) {
  Window root = DefaultRootWindow(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, root, &attributes)) return false;
  XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  // RGB24 keeps a pixel as 0x00RRGGBB in 32 bits, and the copy takes the root visual to use the
  // same colour order. The stride counts bytes, so it is applied before the cast to pixels.
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x)
      reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff);
  cairo_surface_mark_dirty(surface);
  bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return written;
}

int x_session::menus_shown() {
  Atom type_atom = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  const Atom menus[] = {XInternAtom(display_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
                        XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False),
                        XInternAtom(display_, "_NET_WM_WINDOW_TYPE_MENU", False)};
  Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
  int shown = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    // Length 8 counts 32-bit units, so up to eight atoms are read. A window without the property
    // still answers Success, but with no items, so it adds nothing.
    if (XGetWindowProperty(display_, children[i], type_atom, 0, 8, False, XA_ATOM, &actual, &format, &items,
                           &left, &data) == Success &&
        data) {
      auto* types = reinterpret_cast<Atom*>(data);
      for (unsigned long k = 0; k < items; ++k)
        if (std::find(std::begin(menus), std::end(menus), types[k]) != std::end(menus)) ++shown;
      XFree(data);
    }
  }
  if (children) XFree(children);
  return shown;
}

void x_session::watch(unsigned long window) {
  int error = 0;
  if (!damage_) {
    if (!XDamageQueryExtension(display_, &damage_event_, &error)) return;
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
  }
  // Damage raised up to here is read and then dropped by clearing `any_`, so the count starts from
  // nothing.
  XSync(display_, False);
  (void)damaged();
  any_ = false;
}

long x_session::damaged() {
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != damage_event_ + XDamageNotify) continue;
    const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
    int x0 = d.area.x, y0 = d.area.y, x1 = d.area.x + d.area.width, y1 = d.area.y + d.area.height;
    if (!any_) {
      x0_ = x0, y0_ = y0, x1_ = x1, y1_ = y1;
      any_ = true;
    } else {
      x0_ = std::min(x0_, x0), y0_ = std::min(y0_, y0), x1_ = std::max(x1_, x1), y1_ = std::max(y1_, y1);
    }
  }
  // Two repaints 10 high, at x 0 to 10 and 20 to 30, give 30 * 10 = 300, though only 200 pixels
  // were painted. The box stays between calls and can only grow until `watch` restarts it.
  return any_ ? static_cast<long>(x1_ - x0_) * (y1_ - y0_) : 0;
}

std::pair<int, int> view_origin(shell_driver& shell, const std::string& label) {
  return shell.on_main([&]() -> std::pair<int, int> {
    WebKitWebView* view = shell.app().web_view(label);
    GdkWindow* window = view ? gtk_widget_get_window(GTK_WIDGET(view)) : nullptr;
    if (!window) return {0, 0};
    int x = 0, y = 0;
    // The origin is in screen coordinates. With a toplevel at (100, 50) and an allocation at (0,
    // 30), a view without its own window begins at (100, 80).
    gdk_window_get_origin(window, &x, &y);
    GtkAllocation box;
    gtk_widget_get_allocation(GTK_WIDGET(view), &box);
    // The view's own window, or its toplevel's when it draws into that one.
    if (!gtk_widget_get_has_window(GTK_WIDGET(view))) x += box.x, y += box.y;
    return {x, y};
  });
}

unsigned long view_xid(shell_driver& shell, const std::string& label) {
  return shell.on_main([&]() -> unsigned long {
    WebKitWebView* view = shell.app().web_view(label);
    GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    // The id is the toplevel's. 0 stands for no view, a toplevel not yet realized, or a GDK
    // backend other than X11.
    return window && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
  });
}

}  // namespace velto::test
