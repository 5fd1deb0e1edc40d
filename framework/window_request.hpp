// What may be asked of a window from any thread; the framework carries requests out on the main thread
// in the order they were made.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace fw {

struct logical_size {
  double width = 0;
  double height = 0;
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

}  // namespace fw
