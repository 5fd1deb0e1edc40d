#include "framework/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two states of one record type need types of their own, as the download slots do.
struct slot_a {
  int value = 0;
};
struct slot_b {
  int value = 0;
};

TEST(state_registry, first_registration_wins) {
  fw::state_registry states;
  EXPECT_EQ(states.try_state<slot_a>(), nullptr);
  EXPECT_TRUE(states.manage(slot_a{1}));
  slot_a* first = states.try_state<slot_a>();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(states.manage(slot_a{2}));
  EXPECT_EQ(states.try_state<slot_a>(), first);
  EXPECT_EQ(first->value, 1);
}

TEST(state_registry, types_are_kept_apart_and_pointers_stay_valid) {
  fw::state_registry states;
  ASSERT_TRUE(states.manage(slot_a{1}));
  slot_a* a = states.try_state<slot_a>();
  EXPECT_EQ(states.try_state<slot_b>(), nullptr);
  ASSERT_TRUE(states.manage(slot_b{2}));
  // More types after the first: a handed-out pointer must not move.
  ASSERT_TRUE(states.manage(std::string("text")));
  ASSERT_TRUE(states.manage(3));
  ASSERT_TRUE(states.manage(4.0));
  EXPECT_EQ(states.try_state<slot_a>(), a);
  EXPECT_EQ(a->value, 1);
  EXPECT_EQ(states.try_state<slot_b>()->value, 2);
  EXPECT_EQ(*states.try_state<std::string>(), "text");
  EXPECT_EQ(*states.try_state<int>(), 3);
}

TEST(state_registry, one_of_many_racing_registrations_is_stored) {
  fw::state_registry states;
  std::atomic<int> stored = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (states.manage(slot_a{i})) ++stored;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored, 1);
  EXPECT_NE(states.try_state<slot_a>(), nullptr);
}

TEST(guarded, gives_the_result_of_the_work) {
  fw::guarded<std::vector<int>> list;
  auto size = list.with_lock([](std::vector<int>& v) {
    v.push_back(7);
    return v.size();
  });
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 1u);
  auto done = list.with_lock([](std::vector<int>& v) { v.push_back(8); });
  EXPECT_TRUE(done);
  EXPECT_EQ(*list.with_lock([](std::vector<int>& v) { return v; }), (std::vector<int>{7, 8}));
}

TEST(guarded, a_holder_that_throws_leaves_the_state_broken) {
  fw::guarded<int> counter(5);
  EXPECT_THROW(counter.with_lock([](int& n) {
    n = 6;
    throw std::runtime_error("half done");
  }),
               std::runtime_error);
  bool ran = false;
  auto after = counter.with_lock([&](int& n) {
    ran = true;
    return n;
  });
  EXPECT_FALSE(after);
  EXPECT_FALSE(ran);
  // It stays broken; the lock itself was released.
  EXPECT_FALSE(counter.with_lock([](int&) {}));
}

TEST(guarded, registered_state_keeps_its_value_and_its_broken_mark) {
  struct table {
    fw::guarded<int> count{41};
  };
  fw::state_registry states;
  ASSERT_TRUE(states.manage(table{}));
  auto& count = states.try_state<table>()->count;
  EXPECT_EQ(*count.with_lock([](int& n) { return ++n; }), 42);

  fw::guarded<int> broken(1);
  EXPECT_ANY_THROW(broken.with_lock([](int&) -> int { throw 1; }));
  fw::guarded<int> moved(std::move(broken));
  EXPECT_FALSE(moved.with_lock([](int& n) { return n; }));
}

TEST(guarded, work_runs_one_at_a_time) {
  fw::guarded<long> total(0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) ASSERT_TRUE(total.with_lock([](long& n) { n = n + 1; }));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*total.with_lock([](long& n) { return n; }), 80000);
}

}  // namespace
