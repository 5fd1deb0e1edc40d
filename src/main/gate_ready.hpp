// The gate and ready commands: the application's own page shows its window or reports that it is ready.
// Main thread.
#pragma once

#include <atomic>

#include "framework/call.hpp"
#include "framework/window_request.hpp"

namespace velto {

// Set once by the first accepted ready report, never cleared; the splash closer reads it.
extern std::atomic<bool> page_ready_flag;

fw::reply velto_gate_open(const fw::caller& window, const fw::window_requester& request_window);
fw::reply velto_app_ready(const fw::caller& window, std::atomic<bool>& ready = page_ready_flag);

}  // namespace velto
