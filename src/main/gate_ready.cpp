#include "src/main/gate_ready.hpp"

#include "src/main/own_page.hpp"

namespace velto {

std::atomic<bool> page_ready_flag{false};

fw::reply velto_gate_open(const fw::caller& window, const fw::window_requester& request_window) {
  if (!is_own_page(window.window_label, window.origin)) return std::unexpected(not_own_page("gate"));
  if (auto shown = request_window(window.window_label, {fw::window_request::kind::show}); !shown) {
    return std::unexpected(shown.error());
  }
  return nullptr;
}

fw::reply velto_app_ready(const fw::caller& window, std::atomic<bool>& ready) {
  if (!is_own_page(window.window_label, window.origin)) return std::unexpected(not_own_page("ready"));
  ready.exchange(true);
  return nullptr;
}

}  // namespace velto
