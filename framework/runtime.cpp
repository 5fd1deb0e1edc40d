#include "framework/runtime.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <exception>
#include <memory>

namespace fw {

namespace {

using job = std::function<void()>;

void run_job(gpointer data, gpointer /*pool_data*/) {
  std::unique_ptr<job> work(static_cast<job*>(data));
  // A worker thread must survive any job; the job's own call answers through its responder.
  try {
    (*work)();
  } catch (const std::exception& e) {
    fmt::print(stderr, "async task ended with an exception: {}\n", e.what());
  } catch (...) {
    fmt::print(stderr, "async task ended with an exception\n");
  }
}

void free_pool(GThreadPool* pool) {
  // Not immediate, and waited for: every queued job still runs, so no call goes unanswered.
  if (pool != nullptr) g_thread_pool_free(pool, FALSE, TRUE);
}

}  // namespace

async_runtime::~async_runtime() {
  // Tasks first: a task may still be waiting on a blocking job.
  free_pool(tasks_);
  free_pool(blocking_);
}

void async_runtime::spawn(std::function<void()> task) {
  push(tasks_once_, tasks_, task_workers, std::move(task));
}

void async_runtime::push(std::once_flag& once, GThreadPool*& pool, unsigned workers, job work) {
  std::call_once(once, [&] {
    // Not exclusive: threads start as jobs come and are shared with GLib's idle threads.
    pool = g_thread_pool_new(run_job, nullptr, static_cast<gint>(workers), FALSE, nullptr);
  });
  GError* error = nullptr;
  // The job stays queued even when a new thread could not be started; a running worker takes it.
  if (!g_thread_pool_push(pool, new job(std::move(work)), &error)) {
    fmt::print(stderr, "async runtime: {}\n", error->message);
    g_error_free(error);
  }
}

}  // namespace fw
