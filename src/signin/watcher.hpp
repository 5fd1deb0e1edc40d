// Signed out elsewhere: when the sign-out marker rises past the value this process last saw, the main
// web view loses the platform's web sessions, and a platform page goes back to the panel's start page,
// where the platform asks for a sign-in again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velto::signin {

// The marker as this process last saw it: set by the start-up hand-off and by this app's own
// forget-here, raised by the check. Any thread.
extern std::atomic<std::int64_t> last_signed_out_at;

// Held by this app's own forget-here from before its marker is written until last_signed_out_at has
// taken it. The check only tries it and skips a round while it is held, so it never takes this app's own
// sign-out for one from elsewhere, and never waits.
extern std::mutex own_signout;

// Rounds the watcher thread has ended with its view still there; tests wait on it, not on the clock.
extern std::atomic<std::uint64_t> watcher_rounds;
// Watchers started, counted before their thread runs: a test sees at once that none was.
extern std::atomic<std::uint64_t> watchers_started;

// One line on standard error, "[velto-signin] " and the text. Never a token, ticket or URL.
void signin_log(std::string_view text);

// What the check needs of a web view; the shell gives it the framework's operations, tests record.
struct signout_view {
  // Clears the platform's web sessions (the embedded page keeps its storage), then loads `url` (when
  // given) once the clearing has ended, whether it worked or not: loading earlier could show the page with
  // the old cookies. False when the view or the
  // event loop is gone.
  std::function<bool(std::optional<std::string> url)> clear_then_load;
  // Whether the view still exists.
  std::function<bool()> alive;
  // Whether the view shows the application's own embedded page; none for a view that shows only the
  // platform. That page keeps running where it is: only a platform page is sent to the sign-in wall.
  std::function<bool()> on_embedded_page = nullptr;
};

// Reads the marker; when it is newer than last_signed_out_at, takes it, writes the line, clears and
// loads `url` (unless the view shows its embedded page). Of callers that read one new marker at once (the
// watcher and the focus check), exactly one takes it and acts. True while the view still exists. Any thread;
// on the main thread it never waits on the loop.
bool watch_signed_out_step(const signout_view& view, std::string_view url);

// Thread body: every 1.5 s, the check, until the view is gone.
void signed_out_watcher(signout_view view, std::string url);

}  // namespace velto::signin
