// The real program, as a user starts it: the embedded page reports ready and the splash gives way at
// about 1.5 s.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/webview_harness.hpp"

namespace {

TEST(ProgramStart, SplashGivesWayWhenThePageIsReady) {
  std::string home = velto::test::use_fresh_home();
  auto run = velto::test::run_program({VELTO_BUILD_DIR "/velto-system-monitor"}, home, "splash: closed after",
                                      std::chrono::seconds(30));
  ASSERT_TRUE(run.seen) << run.err;
  auto line = velto::test::find_splash_line(run.err);
  ASSERT_TRUE(line) << run.err;
  std::printf("splash: closed after %d ms (%s)\n", line->ms, line->reason.c_str());
  EXPECT_EQ(line->reason, "page ready");
  EXPECT_GE(line->ms, 1500);
}

}  // namespace
