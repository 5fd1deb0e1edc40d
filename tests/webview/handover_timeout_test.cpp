// A main page that never reports ready is shown at the limit, and a splash closed early by the user
// ends nothing. The limits are shortened here; the shipped ones are 1.5 s, 0.1 s and 30 s.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tests/support/webview_harness.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Handover, ShowsTheMainWindowAtTheLimitAfterTheSplashWasClosed) {
  static std::atomic<bool> never{false};
  velto::test::run_options options;
  options.setup.timing = {300ms, 50ms, 1000ms};
  options.setup.ready = &never;
  std::string err = velto::test::capture_stderr([&] {
    velto::test::run_shell_in_process(options, [](velto::test::shell_driver& shell) {
      auto main_shown = [&] { return velto::test::window_shown(shell); };
      ASSERT_TRUE(shell.app().request_window("splash", {fw::window_request::kind::close}));
      // Well before the limit.
      EXPECT_TRUE(velto::test::eventually([&] { return !shell.app().has_window("splash"); }, 5s));
      EXPECT_TRUE(shell.app().has_window("main"));
      EXPECT_FALSE(main_shown());
      EXPECT_TRUE(velto::test::eventually(main_shown, 5s));
    });
  });
  auto line = velto::test::find_splash_line(err);
  ASSERT_TRUE(line) << err;
  EXPECT_EQ(line->reason, "timeout");
  EXPECT_GE(line->ms, 1000);
  EXPECT_LT(line->ms, 1300);
}

}  // namespace
