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
  std::smatch line;
  ASSERT_TRUE(std::regex_search(run.err, line, std::regex(R"(splash: closed after (\d+) ms \((.*)\)\n)")))
      << run.err;
  std::printf("%s\n", line[0].str().c_str());
  EXPECT_EQ(line[2], "page ready");
  EXPECT_GE(std::stoi(line[1]), 1500);
}

}  // namespace
