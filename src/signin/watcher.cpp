#include "src/signin/watcher.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/url.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace velto::signin {

std::atomic<std::int64_t> last_signed_out_at{0};

void signin_log(std::string_view text) {
  std::fprintf(stderr, "[velto-signin] %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

bool watch_signed_out_step(const signout_view& view, std::string_view url) {
  std::int64_t marker = read_signed_out_at(signin_dir());
  if (marker > last_signed_out_at.load()) {
    last_signed_out_at.exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    if (fw::parse_url(url)) return view.clear_then_load(std::string(url));
    view.clear_then_load(std::nullopt);
  }
  return view.alive();
}

void signed_out_watcher(signout_view view, std::string url) {
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  } while (watch_signed_out_step(view, url));
}

}  // namespace velto::signin
