// What may be asked of a window from any thread; the framework carries requests out on the main thread
// in the order they were made.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace fw {

struct logical_size {
  double width = 0;
  double height = 0;
};

struct rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct embedded_page {
  std::string path;  // an asset path such as "index.html"
};
struct external_page {
  std::string url;
};

// What a window is built with; attributes left alone keep these defaults.
struct window_attributes {
  std::string label;
  std::variant<embedded_page, external_page> page;
  std::string title;
  std::optional<logical_size> inner_size;
  std::optional<logical_size> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool centered = false;
  std::optional<rgba> background;
  bool visible = true;
  bool maximized = false;
  bool focused = true;
  // On: the framework takes dropped files itself (they are swallowed); off: they reach the page.
  bool file_drop_handling = true;
  // Runs in the main frame of every page the window loads, before the page's own scripts.
  std::string init_script;
  // Off: the window's pages get no page-side command objects, as in a plain browser.
  bool page_api = true;
};

struct window_request {
  enum class kind {
    show,
    focus,
    close,
    set_size,
    center,
    fullscreen,
    unfullscreen,
    maximize,
    unmaximize,
    minimize,
    keep_above,
    no_keep_above,
    decorate,
    undecorate
  };
  kind what;
  logical_size size{};  // set_size only
};

// Hands a request for the window with this label to the loop; fails only when the loop is gone.
using window_requester = std::function<std::expected<void, std::string>(std::string label, window_request)>;

// What the window commands need of the framework, as plain functions, so that they run (and are tested)
// without a loop. Each may be called from any thread.
struct window_access {
  window_requester request;
  std::function<bool(std::string_view label)> exists;
  // Builds on the main thread; a caller on another thread waits for the outcome.
  std::function<std::expected<void, std::string>(window_attributes)> build;
  // Clears every site's browsing data but the local pages' own, then loads the URL (when given) in the
  // window's view; false when the window or the loop is gone. Never waits for the loop.
  std::function<bool(std::string label, std::optional<std::string> url)> clear_sites_then_load;
};

}  // namespace fw
