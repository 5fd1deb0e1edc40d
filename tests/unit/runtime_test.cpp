#include "framework/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts arrivals; a wait that times out fails the test instead of hanging it.
class counter {
 public:
  void arrive() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(async_runtime, tasks_run_on_worker_threads) {
  fw::async_runtime runtime;
  counter done;
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 20; ++i)
    runtime.spawn([&] {
      {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
      }
      done.arrive();
    });
  ASSERT_TRUE(done.wait_for(20));
  std::lock_guard lock(mutex);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(async_runtime, a_throwing_task_leaves_the_runtime_working) {
  fw::async_runtime runtime;
  for (int i = 0; i < 10; ++i) runtime.spawn([] { throw std::runtime_error("task failed"); });
  counter done;
  runtime.spawn([&] { done.arrive(); });
  EXPECT_TRUE(done.wait_for(1));
}

TEST(async_runtime, blocking_jobs_give_their_value_or_their_exception) {
  fw::async_runtime runtime;
  auto number = runtime.spawn_blocking([] { return 42; });
  auto text = runtime.spawn_blocking([] { return std::string("done"); });
  auto nothing = runtime.spawn_blocking([] {});
  auto failed = runtime.spawn_blocking([]() -> int { throw std::runtime_error("no keyring"); });
  ASSERT_EQ(number.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(number.get(), 42);
  EXPECT_EQ(text.get(), "done");
  EXPECT_NO_THROW(nothing.get());
  try {
    failed.get();
    ADD_FAILURE() << "the exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no keyring");
  }
}

TEST(async_runtime, tasks_waiting_on_blocking_jobs_do_not_starve_them) {
  // Every task worker waits on a blocking job: with one shared pool the jobs would never start.
  fw::async_runtime runtime;
  counter done;
  for (unsigned i = 0; i < fw::async_runtime::task_workers; ++i)
    runtime.spawn([&] {
      auto job = runtime.spawn_blocking([] {
        std::this_thread::sleep_for(10ms);
        return 1;
      });
      if (job.wait_for(10s) == std::future_status::ready) done.arrive();
    });
  EXPECT_TRUE(done.wait_for(fw::async_runtime::task_workers));
}

TEST(async_runtime, blocking_jobs_run_side_by_side) {
  // Each job holds its worker until all have started, as jobs waiting on the network do.
  fw::async_runtime runtime;
  counter started;
  std::vector<std::future<bool>> jobs;
  const int n = fw::async_runtime::blocking_workers;
  for (int i = 0; i < n; ++i)
    jobs.push_back(runtime.spawn_blocking([&] {
      started.arrive();
      return started.wait_for(n, 5s);
    }));
  for (auto& job : jobs) EXPECT_TRUE(job.get());
}

TEST(async_runtime, first_use_from_many_threads_at_once) {
  counter done;
  {
    fw::async_runtime runtime;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        runtime.spawn([&] { done.arrive(); });
        runtime.spawn_blocking([&] { done.arrive(); });
      });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(done.wait_for(16));
  }
  EXPECT_EQ(done.count(), 16);
}

TEST(async_runtime, queued_tasks_still_run_when_it_ends) {
  counter done;
  {
    fw::async_runtime runtime;
    for (int i = 0; i < 40; ++i)
      runtime.spawn([&] {
        std::this_thread::sleep_for(1ms);
        done.arrive();
      });
  }
  EXPECT_EQ(done.count(), 40);
}

}  // namespace
