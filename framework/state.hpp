// Component states held for the whole run, keyed by type, and the lock wrapper they sit behind.
// Both are safe on any thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace fw {

class state_registry {
 public:
  // First registration wins: a later value of the same type is discarded. Returns whether it was stored.
  template <class T>
  bool manage(T value) {
    // Made outside the lock, and a discarded one destroyed outside it, so the lock is held briefly.
    std::shared_ptr<void> holder = std::make_shared<T>(std::move(value));
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(holder)).second;
  }

  // Null when no state of this type was registered. A state is never removed, so the pointer stays valid.
  template <class T>
  T* try_state() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    return found == states_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// What work under a broken lock gets instead of running; callers turn it into their own text.
struct state_broken {};

// A value behind a mutex. std::mutex does not remember a holder that failed, so this does: work that
// throws while holding the lock leaves the state broken for good, since it may be half-changed.
template <class T>
class guarded {
 public:
  guarded() = default;
  explicit guarded(T value) : value_(std::move(value)) {}
  // Only so that a state can be handed to the registry; moving takes the other's lock meanwhile.
  guarded(guarded&& other) : guarded(std::move(other), std::unique_lock(other.mutex_)) {}
  guarded& operator=(guarded&&) = delete;

  // Runs `work(T&)` under the lock and gives its result, or state_broken without running it.
  template <class F>
  auto with_lock(F&& work) -> std::expected<std::invoke_result_t<F&, T&>, state_broken> {
    using result = std::invoke_result_t<F&, T&>;
    static_assert(!std::is_reference_v<result>, "a reference would outlive the lock");
    std::lock_guard lock(mutex_);
    if (broken_) return std::unexpected(state_broken{});
    try {
      if constexpr (std::is_void_v<result>) {
        std::invoke(work, value_);
        return {};
      } else {
        return std::invoke(work, value_);
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

 private:
  guarded(guarded&& other, std::unique_lock<std::mutex>)
      : value_(std::move(other.value_)), broken_(other.broken_) {}

  std::mutex mutex_;
  T value_{};
  bool broken_ = false;
};

}  // namespace fw
