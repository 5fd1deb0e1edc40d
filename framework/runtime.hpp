// The shared async runtime: a pool of workers for detached tasks and a separate pool for blocking jobs
// (keyring, HTTP, package installs), so that tasks waiting on blocking work never starve it.
// Safe on any thread; both pools are made on first use.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

typedef struct _GThreadPool GThreadPool;

namespace fw {

class async_runtime {
 public:
  static constexpr unsigned task_workers = 4;
  static constexpr unsigned blocking_workers = 8;

  async_runtime() = default;
  // Runs what is queued to its end. The application's runtime lives for the whole process.
  ~async_runtime();
  async_runtime(const async_runtime&) = delete;
  async_runtime& operator=(const async_runtime&) = delete;

  // Detached: nobody waits for it. An exception that leaves the task is reported and dropped.
  void spawn(std::function<void()> task);

  // The future holds fn's result, or the exception it threw.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F&>> {
    using result = std::invoke_result_t<F&>;
    // Shared: std::function needs a copyable callable, a packaged task is move-only.
    auto job = std::make_shared<std::packaged_task<result()>>(std::move(fn));
    auto outcome = job->get_future();
    push(blocking_once_, blocking_, blocking_workers, [job] { (*job)(); });
    return outcome;
  }

 private:
  void push(std::once_flag& once, GThreadPool*& pool, unsigned workers, std::function<void()> job);

  std::once_flag tasks_once_;
  std::once_flag blocking_once_;
  GThreadPool* tasks_ = nullptr;
  GThreadPool* blocking_ = nullptr;
};

}  // namespace fw
