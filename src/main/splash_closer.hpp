// Hands over from the splash window to the main window once the main page is ready, never before the
// first look and never much after the limit.
#pragma once

#include <atomic>
#include <chrono>

#include "framework/app.hpp"

namespace velto {

struct splash_timing {
  std::chrono::milliseconds first_look{1500};
  std::chrono::milliseconds step{100};
  std::chrono::milliseconds limit{30000};
};

// The thread's body: waits, writes "splash: closed after N ms (page ready|timeout)" to standard error,
// shows and focuses the main window and closes the splash window. Window failures are ignored.
void splash_closer(fw::app_handle app, const std::atomic<bool>& ready, splash_timing timing);

}  // namespace velto
