#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shared-signin/src/signout.hpp"
#include "src/signin/watcher.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/stream_capture.hpp"

namespace velto::signin {
namespace {

namespace fs = std::filesystem;

const char* const line =
    "[velto-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

TEST(SharingSwitch, OffOnlyForATrimmedZero) {
  test::environment_guard guard{"VELTO_SHARED_SIGNIN"};
  EXPECT_TRUE(shared_signin_enabled());  // unset
  struct row {
    const char* value;
    bool on;
  } rows[] = {{"0", false},
              {" 0 ", false},
              {"\t0\n", false},
              {"\u00a00\u2003", false},
              {"00", true},
              {"", true},
              {"false", true},
              {"1", true},
              {"0x", true},
              {"\xff"
               "0",
               true}};
  for (const auto& r : rows) {
    setenv("VELTO_SHARED_SIGNIN", r.value, 1);
    EXPECT_EQ(shared_signin_enabled(), r.on) << r.value;
  }
}

class WatchStep : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto-watch.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("VELTO_SIGNIN_DIR", dir.c_str(), 1);
    last_signed_out_at = 100;
  }
  void TearDown() override { fs::remove_all(dir); }

  void mark(std::int64_t value) { std::ofstream(dir + "/signed-out-at") << value << "\n"; }

  // One check; what it wrote to standard error.
  std::string step(std::string_view url, bool* alive_answer = nullptr) {
    return test::capture_streams({STDERR_FILENO}, [&] {
      bool answer = watch_signed_out_step(view, url);
      if (alive_answer) *alive_answer = answer;
    });
  }

  test::environment_guard guard{"VELTO_SIGNIN_DIR"};
  std::string dir;
  std::vector<std::optional<std::string>> loads;
  bool alive = true;
  bool load_accepted = true;
  signout_view view{[this](std::optional<std::string> url) {
                      loads.push_back(std::move(url));
                      return load_accepted;
                    },
                    [this] { return alive; }};
};

TEST_F(WatchStep, ANewerMarkerSignsTheViewOutOnce) {
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor"), "");  // no marker: 0
  mark(100);
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor"), "");  // not newer
  EXPECT_TRUE(loads.empty());

  mark(101);
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor"), line);
  EXPECT_EQ(last_signed_out_at.load(), 101);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0], "https://a.velto.test/app/system-monitor");
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor"), "");
  EXPECT_EQ(loads.size(), 1u);

  mark(50);  // a marker that went down never signs out
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor"), "");
  EXPECT_EQ(last_signed_out_at.load(), 101);
  EXPECT_EQ(loads.size(), 1u);
}

TEST_F(WatchStep, AnswersWhetherTheViewStillExists) {
  bool answer = false;
  step("https://a.velto.test/", &answer);
  EXPECT_TRUE(answer);
  alive = false;
  step("https://a.velto.test/", &answer);
  EXPECT_FALSE(answer);

  // A navigation the framework refuses means the view is gone.
  mark(200);
  load_accepted = false;
  alive = true;
  step("https://a.velto.test/", &answer);
  EXPECT_FALSE(answer);

  // A URL that does not parse: cleared, not navigated, and the view's own answer.
  mark(300);
  step("not a url", &answer);
  EXPECT_TRUE(answer);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1], std::nullopt);
}

// A view on its embedded page loses the platform's sessions and stays where it is; once it shows a
// platform page, that page goes to the panel URL.
TEST_F(WatchStep, TheEmbeddedPageStaysAPlatformPageGoesToTheWall) {
  bool embedded = true;
  view.on_embedded_page = [&] { return embedded; };
  mark(400);
  bool answer = false;
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor", &answer), line);
  EXPECT_TRUE(answer);
  embedded = false;
  mark(500);
  EXPECT_EQ(step("https://a.velto.test/app/system-monitor"), line);
  EXPECT_EQ(loads, (std::vector<std::optional<std::string>>{std::nullopt,
                                                            "https://a.velto.test/app/system-monitor"}));
}

// The watcher thread and the focus check may read one new marker at the same moment: one of them takes
// it, writes the line and signs the view out; the other does nothing.
TEST_F(WatchStep, TwoCallersOnOneNewMarkerActOnce) {
  constexpr int rounds = 5000;
  std::vector<std::atomic<int>> acted(rounds);  // sign-outs per marker value
  std::atomic<int> round{0};
  signout_view counting{[&](std::optional<std::string>) {
                          acted[round.load()].fetch_add(1);
                          return true;
                        },
                        [] { return true; }};
  // The test's thread writes each new marker; then both callers check it at once.
  std::barrier meet(3);
  auto caller = [&] {
    for (int i = 0; i < rounds; ++i) {
      meet.arrive_and_wait();
      watch_signed_out_step(counting, "https://a.velto.test/");
      meet.arrive_and_wait();
    }
  };
  std::string err = test::capture_streams({STDERR_FILENO}, [&] {
    std::jthread watcher(caller), focus(caller);
    for (int i = 0; i < rounds; ++i) {
      round = i;
      mark(101 + i);
      meet.arrive_and_wait();
      meet.arrive_and_wait();
    }
  });
  int twice = 0;
  for (const auto& n : acted) twice += n.load() != 1;
  EXPECT_EQ(twice, 0) << "marker values not signed out exactly once";
  EXPECT_EQ(last_signed_out_at.load(), 100 + rounds);
  std::size_t lines = 0;
  for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(rounds));
}

}  // namespace
}  // namespace velto::signin
