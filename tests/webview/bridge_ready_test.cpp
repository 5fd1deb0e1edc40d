// The bridge's ready signal waits for a painted frame, so it calls velto_app_ready only once the main
// window is shown, and never from a page that reports readiness itself.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <thread>

#include "tests/support/webview_harness.hpp"

namespace {

using namespace std::chrono_literals;

// Ready reports from the probe page, as the shell receives them; and from any page.
std::atomic<int> ready_calls{0};
std::atomic<int> any_ready_calls{0};

void load_probe(velto::test::shell_driver& shell, const std::string& head) {
  std::string html =
      "<!doctype html><html><head>" + head + "</head><body><p id='probe'>probe</p></body></html>";
  ASSERT_TRUE(shell.on_main([&] {
    webkit_web_view_load_html(shell.app().web_view("main"), html.c_str(), "vlapp://localhost/probe.html");
    return true;
  }));
  ASSERT_TRUE(shell.wait_for(
      "main", "return !!document.getElementById('probe') && document.readyState === 'complete'"));
}

TEST(BridgeReady, OnlyOnceShownAndNeverWithTheManualMark) {
  static std::atomic<bool> never{false};
  velto::test::run_options options;
  options.setup.timing = {60s, 100ms, 60s};  // the hand-over never shows the main window by itself here
  options.setup.ready = &never;
  options.on_call = [](const fw::call& c) {
    if (c.name != "velto_app_ready") return;
    ++any_ready_calls;
    if (c.from.url == "vlapp://localhost/probe.html") ++ready_calls;
  };
  velto::test::run_shell_in_process(options, [](velto::test::shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    // The first page reports readiness itself, once: in, it cannot pass for the probe's.
    ASSERT_TRUE(velto::test::eventually([] { return any_ready_calls > 0; }));
    ready_calls = 0;
    load_probe(shell, "<meta name='velto-splash' content='manual'>");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ready_calls, 0);

    load_probe(shell, "");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ready_calls, 0) << "called while the window was hidden";
    ASSERT_TRUE(shell.app().request_window("main", {fw::window_request::kind::show}));
    for (int i = 0; i < 100 && ready_calls == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ready_calls, 1);

    load_probe(shell, "<meta name='velto-splash' content='manual'>");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ready_calls, 1) << "called despite the manual mark";
  });
}

}  // namespace
