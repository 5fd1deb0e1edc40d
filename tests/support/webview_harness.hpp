// Runs the real shell (context, setup, framework, embedded pages) inside the test process and drives
// its pages from a worker thread by evaluating JavaScript.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "framework/state.hpp"
#include "src/main/setup.hpp"

namespace velto::test {

class shell_driver {
 public:
  explicit shell_driver(fw::app& app) : app_(app) {}

  fw::app& app() { return app_; }

  // Runs `work` on the main thread and waits for its result.
  template <class F>
  auto on_main(F work) -> decltype(work()) {
    auto done = std::make_shared<std::promise<decltype(work())>>();
    auto result = done->get_future();
    app_.post([done, work = std::move(work)]() mutable {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        done->set_value();
      } else {
        done->set_value(work());
      }
    });
    return result.get();
  }

  // Evaluates `body` as the body of an async function in the window's page (it may await and
  // return); the result comes back through JSON. An error is the page's exception text.
  std::expected<nlohmann::json, std::string> eval(std::string_view label, std::string_view body);

  // Evaluates `condition` until it is true; false when `timeout` passes first.
  bool wait_for(std::string_view label, std::string_view condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Writes what the window's web view shows to a PNG file, for a look by eye.
  bool snapshot(std::string_view label, const std::string& png_path);
  // What the window's web view shows, as pixels to probe; empty when it cannot be taken.
  struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // row after row
    std::uint32_t at(int x, int y) const {
      return x >= 0 && y >= 0 && x < width && y < height ? argb[static_cast<std::size_t>(y) * width + x] : 0;
    }
  };
  picture pixels(std::string_view label);
  // Hands the window's web view a pointer event as the window system would: "move", "press" or
  // "release" of the first button, at (x, y) in the view's own pixels. The page sees real mouse
  // events, with hover, and a click only when press and release meet on the same element.
  bool pointer(std::string_view label, std::string_view what, double x, double y);

  // A new view shows about:blank, complete, before its own page starts loading.
  bool wait_loaded(std::string_view label) {
    return wait_for(label, "return location.href !== 'about:blank' && document.readyState === 'complete'");
  }

 private:
  fw::app& app_;
};

struct run_options {
  std::vector<std::string> args{"velto-system-monitor"};
  // A fresh HOME and XDG folders for this run; off when the caller set them up (a second run that
  // must find the first run's storage).
  bool fresh_home = true;
  // Registered before setup runs, so they win over what setup would register (first one wins).
  std::function<void(fw::state_registry&)> states;
  // Scripts every window's pages get before the page's own, after the page-side objects.
  std::vector<std::string> scripts;
  // The hand-over's timing and ready flag; the shipped values unless a test changes them.
  setup_options setup;
  // Sign-in sharing (VELTO_SHARED_SIGNIN) for this run: off unless a test asks, so that shells do not
  // share the keyring's one entry with each other.
  bool shared_signin = false;
  // Sees every call the grant admitted, on the main thread, before the dispatcher does.
  std::function<void(const fw::call&)> on_call;
  // The panel URL that the dispatcher hands the commands, as a build bound to that panel would; the
  // compiled-in one when empty. Setup's states still follow the compiled-in one (see `states`).
  std::optional<std::string> dispatch_panel_url;
};

// Starts the shell as the program entry would, runs `body` on a worker thread once setup is done, and
// ends the shell through its event loop when `body` returns. Returns the loop's exit code.
int run_shell_in_process(const run_options& options, std::function<void(shell_driver&)> body);

// Polls `test` every 20 ms until it holds or `limit` passes; the last answer.
bool eventually(const std::function<bool()>& test,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Waits for the main page's first refresh. The web context, and with it the page's storage, lives as
// long as the test process: with `fresh_storage`, what earlier tests stored is cleared and the page
// loaded again, up to its first refresh.
void wait_page_refreshed(shell_driver& shell, bool fresh_storage = true);

// wait_page_refreshed with fresh storage, then waits for the window shown at full size, and stops the
// timer so that only the test refreshes.
void wait_page_started(shell_driver& shell);

// The centre of the element that `selector` finds in the main page, in the view's pixels; (0, 0) when
// none is found.
std::pair<double, double> centre_of(shell_driver& shell, const std::string& selector);

// Takes the main window out of its maximised state and gives it this inner size; true once the page
// measures it.
bool resize_main(shell_driver& shell, int width, int height);

// Moves the pointer onto the element that `selector` finds in the main page and waits until the page has
// it under the pointer and has drawn it so; a busy machine may take a second move.
bool hover_over(shell_driver& shell, const std::string& selector);

// Whether the window `label` exists and is shown.
bool window_shown(shell_driver& shell, std::string_view label = "main");

// A statement for a page evaluation: awaits, a task at a time (so answers already in flight are taken
// first), until the JavaScript expression `condition` holds or `limit` passes, then goes on either way
// so that the assertions after it report what the page shows.
std::string until_js(std::string_view condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs `action`, which makes the main page load again (a reload, Reset), and waits until the new page
// is complete and `ready` holds in it: the old page is marked, so it never passes for the new one.
bool reload_main(shell_driver& shell, std::string_view action, std::string_view ready = "true");

// The value of an evaluation that must succeed; a failed one fails the test and gives null.
nlohmann::json must(std::expected<nlohmann::json, std::string> value);

// LANG alone decides the locale from here on.
void use_locale(const char* lang);

// The hand-over's line on standard error: its milliseconds and reason, nothing when `err` has none.
struct splash_line {
  int ms = 0;
  std::string reason;
};
std::optional<splash_line> find_splash_line(const std::string& err);

// Makes a private temporary folder and points HOME and the XDG folders into it; returns its path.
std::string use_fresh_home();

// Runs `work` with standard error written to a file, and returns what was written.
std::string capture_stderr(const std::function<void()>& work);

// The real program as a subprocess with HOME and XDG folders of its own (under `home`), ended by the
// test with SIGTERM once `until` is seen on its standard error or `timeout` passes.
struct program_run {
  int status = -1;  // as waitpid reports it
  std::string err;  // standard error
  bool seen = false;
};
program_run run_program(const std::vector<std::string>& args, const std::string& home,
                        const std::string& until, std::chrono::milliseconds timeout,
                        const std::vector<std::string>& extra_env = {});

}  // namespace velto::test
