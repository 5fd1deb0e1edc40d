#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/terminal/output_reader.hpp"

namespace {

using nlohmann::json;

constexpr const char* fffd = "\xEF\xBF\xBD";

struct chunk_case {
  const char* what;
  std::vector<std::string> reads;  // each appended to the carry in turn
  std::vector<std::string> sent;   // the text after each read
  std::string carried;             // left at the end
};

TEST(next_chunk, never_splits_a_character_and_never_waits_on_an_invalid_one) {
  const std::string euro = "\xE2\x82\xAC", grin = "\xF0\x9F\x98\x80";
  const chunk_case cases[] = {
      {"whole text", {"ab" + euro}, {"ab" + euro}, ""},
      {"four bytes split 1 + 3", {"x\xF0", "\x9F\x98\x80y"}, {"x", grin + "y"}, ""},
      {"two of three bytes alone", {"\xE2\x82"}, {""}, "\xE2\x82"},
      {"the third byte comes later", {"\xE2\x82", "\xAC"}, {"", euro}, ""},
      {"0xFF with an incomplete tail",
       {"a\xFF"
        "b\xE2\x82"},
       {std::string("a") + fffd + "b" + fffd},
       ""},
      {"F4 90 is never a character", {"\xF4\x90"}, {std::string(fffd) + fffd}, ""},
      {"E0 80 is an overlong", {"\xE0\x80"}, {std::string(fffd) + fffd}, ""},
      {"ED A0 is a surrogate", {"\xED\xA0"}, {std::string(fffd) + fffd}, ""},
      {"F4 8F may still become one", {"\xF4\x8F"}, {""}, "\xF4\x8F"},
      {"a lone continuation byte", {"\x80"}, {fffd}, ""},
      {"an incomplete tail stays behind an earlier one", {"\xC3", "\xA9\xE2"}, {"", "\xC3\xA9"}, "\xE2"},
  };
  for (const auto& c : cases) {
    std::string carry;
    std::vector<std::string> sent;
    for (const auto& read : c.reads) {
      carry += read;
      sent.push_back(velto::terminal::next_chunk(carry));
    }
    EXPECT_EQ(sent, c.sent) << c.what;
    EXPECT_EQ(carry, c.carried) << c.what;
  }
}

// A pipe stands in for the master: its end is what a pseudo-terminal's EIO is to the reader.
TEST(read_output, sends_each_read_then_one_exit_and_drops_a_cut_off_character) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  velto::unique_fd reading(ends[0]);
  const std::string bytes = "ok\n\xE2\x82";
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(ends[1]);

  std::vector<std::pair<std::string, json>> events;
  velto::terminal::read_output(
      [&](std::string event, json payload) {
        events.emplace_back(std::move(event), std::move(payload));
        return false;  // a failed emit changes nothing
      },
      7, reading, -1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "pty-data");
  EXPECT_EQ(events[0].second, json({{"id", 7}, {"data", "ok\n"}}));
  EXPECT_EQ(events[1].first, "pty-exit");
  EXPECT_EQ(events[1].second, json({{"id", 7}}));
}

// Each packet of a SOCK_SEQPACKET pair is one read, so a character can be cut exactly where a pseudo-
// terminal might cut it. The reading end is non-blocking, as the master is, and the second packet comes
// only after the reader has sent the first: it waits for it rather than taking "nothing yet" for the end.
TEST(read_output, carries_a_character_split_across_two_reads) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  velto::unique_fd reading(ends[0]), writing(ends[1]);
  ASSERT_EQ(fcntl(reading.get(), F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(write(writing.get(), "x\xF0", 2), 2);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, json>> events;
  std::thread reader([&] {
    velto::terminal::read_output(
        [&](std::string event, json payload) {
          std::lock_guard lock(mutex);
          events.emplace_back(std::move(event), std::move(payload));
          changed.notify_all();
          return true;
        },
        3, reading, -1);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !events.empty(); });
  }
  ASSERT_EQ(write(writing.get(), "\x9F\x98\x80y", 4), 4);
  writing.reset();
  reader.join();
  const std::vector<std::pair<std::string, json>> expected = {
      {"pty-data", {{"id", 3}, {"data", "x"}}},
      {"pty-data", {{"id", 3}, {"data", "\xF0\x9F\x98\x80y"}}},
      {"pty-exit", {{"id", 3}}},
  };
  EXPECT_EQ(events, expected);
}

// The output need not ever end (a program the shell started can hold the terminal), so letting the
// reader go ends it all the same: before that returns, the reader has sent its one "pty-exit" and
// closed its end.
TEST(output_reader, letting_it_go_ends_it_while_the_output_stays_open) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  velto::unique_fd writing(ends[1]);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, json>> events;
  std::atomic<bool> let_go = false;
  bool exit_before_let_go = false;
  auto reader = velto::terminal::start_output_reader(
      [&](std::string event, json payload) {
        std::lock_guard lock(mutex);
        if (event == "pty-exit") exit_before_let_go = !let_go;
        events.emplace_back(std::move(event), std::move(payload));
        changed.notify_all();
        return true;
      },
      4, velto::unique_fd(ends[0]));
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_EQ(write(writing.get(), "hi", 2), 2);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !events.empty(); }));
  }
  auto gone = std::async(std::launch::async, [&] {
    { velto::terminal::output_reader last = std::move(*reader); }
    let_go = true;
  });
  if (gone.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader waits for the output to end";
    writing.reset();  // which lets it end, so the test does not hang
    return;
  }
  const std::vector<std::pair<std::string, json>> expected = {
      {"pty-data", {{"id", 4}, {"data", "hi"}}},
      {"pty-exit", {{"id", 4}}},
  };
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(exit_before_let_go);
  EXPECT_EQ(send(writing.get(), "x", 1, MSG_NOSIGNAL), -1) << "the reader's end is still open";
}

}  // namespace
