#include "src/signin/watcher.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/url.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace velto::signin {

std::atomic<std::int64_t> last_signed_out_at{0};
std::atomic<std::uint64_t> watcher_rounds{0};
std::atomic<std::uint64_t> watchers_started{0};
std::mutex own_signout;

void signin_log(std::string_view text) {
  std::fprintf(stderr, "[velto-signin] %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

namespace {

// True for the one caller that raised last_signed_out_at to `marker`; false when it was already there
// or higher.
bool take_newer_marker(std::int64_t marker) {
  std::int64_t seen = last_signed_out_at.load();
  while (marker > seen) {
    if (last_signed_out_at.compare_exchange_weak(seen, marker)) return true;
  }
  return false;
}

}  // namespace

bool watch_signed_out_step(const signout_view& view, std::string_view url) {
  std::unique_lock own(own_signout, std::try_to_lock);
  if (own && take_newer_marker(read_signed_out_at(signin_dir()))) {
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    const bool stays = view.on_embedded_page && view.on_embedded_page();
    if (!stays && fw::parse_url(url)) return view.clear_then_load(std::string(url));
    view.clear_then_load(std::nullopt);
  }
  return view.alive();
}

void signed_out_watcher(signout_view view, std::string url) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (!watch_signed_out_step(view, url)) return;
    ++watcher_rounds;
  }
}

}  // namespace velto::signin
