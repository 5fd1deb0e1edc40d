// The main-thread queue: order kept, and nothing of it left in the main loop once it is closed.
#include "framework/main_queue.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

void run_pending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, false);
}

TEST(main_queue, runs_posts_of_one_thread_in_order) {
  fw::main_queue queue;
  queue.attach();
  std::vector<int> seen;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) queue.post([&seen, i] { seen.push_back(i); });
  }).join();
  run_pending();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  queue.close();
}

// A queue closed with a request still scheduled leaves no source behind that would later run with the
// queue gone.
TEST(main_queue, close_removes_the_scheduled_source) {
  bool ran = false;
  {
    auto queue = std::make_unique<fw::main_queue>();
    queue->attach();
    std::thread([&] { EXPECT_TRUE(queue->post([&] { ran = true; })); }).join();
    queue->close();
    EXPECT_FALSE(queue->post([&] { ran = true; }));
  }
  EXPECT_FALSE(g_main_context_pending(nullptr));
  run_pending();
  EXPECT_FALSE(ran);
}

}  // namespace
