// Requests to the main thread. One FIFO drained by one main-loop source, so that requests made by one
// thread run in the order they were made (separate idle sources promise no order).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fw {

class main_queue {
 public:
  // Called on the main thread before the loop runs; that thread is the main thread from then on.
  void attach();
  // The loop is gone: later posts fail, what is still queued is dropped and the idle source removed.
  void close();

  // Any thread. False when the loop is gone; the request is then not run.
  bool post(std::function<void()> request);
  // Runs the request at once on the main thread, else posts it.
  bool run_or_post(std::function<void()> request);
  bool on_main_thread() const;

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  unsigned source_ = 0;  // the scheduled idle source, 0 when none
  bool open_ = false;
  std::thread::id main_thread_;
};

}  // namespace fw
