#include "framework/main_queue.hpp"

#include <glib.h>

namespace fw {

void main_queue::attach() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
  open_ = true;
}

void main_queue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(pending_);
    // The idle source holds a pointer to this queue: it must not fire after the queue is gone.
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    scheduled_ = false;
  }
  // Destroyed outside the lock: a request's captures may post again from their destructors.
}

bool main_queue::post(std::function<void()> request) {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  pending_.push_back(std::move(request));
  if (!scheduled_) {
    scheduled_ = true;
    source_ =
        g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&main_queue::drain), this, nullptr);
  }
  return true;
}

bool main_queue::run_or_post(std::function<void()> request) {
  if (on_main_thread()) {
    request();
    return true;
  }
  return post(std::move(request));
}

bool main_queue::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

int main_queue::drain(void* raw) {
  auto* self = static_cast<main_queue*>(raw);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    self->scheduled_ = false;
    self->source_ = 0;
    batch.swap(self->pending_);
  }
  for (auto& request : batch) request();
  return G_SOURCE_REMOVE;
}

}  // namespace fw
