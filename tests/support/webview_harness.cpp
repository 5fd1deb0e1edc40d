/*
 * Runs the shell's event loop on the thread that starts it, while a worker thread drives the
 * pages. Requests travel from the worker to the loop as posted closures, and answers come back
 * through a promise whose future the worker blocks on. The driver's calls therefore belong on a
 * thread other than the loop's, which must stay free to produce the answer. Page evaluation is the
 * base: waiting polls it, and reloading, resizing and hovering end by waiting for a condition in
 * the page. A separate path starts the program as a child process and watches its standard error
 * for a marker.
 */
#include "tests/support/webview_harness.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "src/main/entry.hpp"
#include "tests/support/page_scripts.hpp"
#include "tests/support/stream_capture.hpp"

namespace velto::test {

namespace {

using eval_result = std::expected<nlohmann::json, std::string>;

// Ends one evaluation on the loop's thread. It owns the promise behind `data`: each branch sets it
// once, and it is deleted last. The waiting future keeps the shared result alive after that.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<std::promise<eval_result>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // No value means the script threw or could not run. The message is copied into the result before
  // the GError that holds it is freed.
  if (!value) {
    done->set_value(std::unexpected(error ? error->message : "evaluation failed"));
    if (error) g_error_free(error);
  } else {
    g_autofree char* text = jsc_value_to_string(value);
    // Parsing with exceptions off gives a discarded value for bad text, so nothing is thrown
    // through the C code that made this callback.
    auto parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
    done->set_value(parsed.is_discarded() ? eval_result(std::unexpected(std::string("not JSON: ") + text))
                                          : eval_result(parsed));
    g_object_unref(value);
  }
  delete done;
}

}  // namespace

// Blocks the caller until on_evaluated answers, with no time limit of its own, so a body that
// waits for something should bound that wait, as until_js does.
eval_result shell_driver::eval(std::string_view label, std::string_view body) {
  // The inner function gives `body` its own `return`. A body that returns nothing yields
  // undefined, which JSON cannot express, so null is sent instead. "return 1 + 1" comes back as
  // the text "2" and is parsed to the number 2. The line breaks keep a trailing // comment in
  // `body` from swallowing the closing brace.
  std::string wrapped = "const __r = await (async () => {\n" + std::string(body) +
                        "\n})();\nreturn JSON.stringify(__r === undefined ? null : __r);";
  // A raw pointer, because the C callback takes only a gpointer. Exactly one place frees it: the
  // branch for a missing window, on_evaluated, or the branch for a refused post.
  auto* done = new std::promise<eval_result>();
  auto result = done->get_future();
  std::string name(label);
  bool posted = app_.post([this, name, wrapped, done] {
    WebKitWebView* view = app_.web_view(name);
    if (!view) {
      done->set_value(std::unexpected("no window " + name));
      delete done;
      return;
    }
    // Length -1 marks the script as null-terminated. A null world name means the page's own script
    // world, so the body sees the page's globals, such as `S`.
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_evaluated, done);
  });
  if (!posted) {
    delete done;
    return std::unexpected("the event loop is closed");
  }
  return result.get();
}

namespace {

// Takes what the view shows and hands the image surface (or null) to `use` on the main thread.
template <class T>
T with_snapshot(fw::app& app, std::string_view label, std::function<T(cairo_surface_t*)> use) {
  // Carries the promise and `use` through the C callback as one pointer; whichever path finishes
  // the job deletes it.
  struct job {
    std::promise<T> done;
    std::function<T(cairo_surface_t*)> use;
  };
  auto* pending = new job{{}, std::move(use)};
  auto result = pending->done.get_future();
  std::string name(label);
  bool posted = app.post([&app, name, pending] {
    WebKitWebView* view = app.web_view(name);
    if (!view) {
      // `use` runs even without a view, so the caller's own function decides what failure looks
      // like: false for a PNG, an empty picture for pixels.
      pending->done.set_value(pending->use(nullptr));
      delete pending;
      return;
    }
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* p = static_cast<job*>(data);
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
          // The surface is destroyed right after this call, so `use` must copy out what it needs
          // and keep no pointer into it.
          p->done.set_value(p->use(surface));
          if (surface) cairo_surface_destroy(surface);
          delete p;
        },
        pending);
  });
  // The closure will not run, so waiting on the future would not end. `use` is called here on the
  // caller's thread instead.
  if (!posted) {
    T none = pending->use(nullptr);
    delete pending;
    return none;
  }
  return result.get();
}

}  // namespace

bool shell_driver::snapshot(std::string_view label, const std::string& png_path) {
  return with_snapshot<bool>(app_, label, [png_path](cairo_surface_t* surface) {
    return surface && cairo_surface_write_to_png(surface, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
  });
}

shell_driver::picture shell_driver::pixels(std::string_view label) {
  return with_snapshot<picture>(app_, label, [](cairo_surface_t* surface) {
    picture shot;
    // Only an image surface has pixels that can be read directly; for another kind the picture
    // stays empty.
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return shot;
    cairo_surface_flush(surface);
    shot.width = cairo_image_surface_get_width(surface);
    shot.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    shot.argb.resize(static_cast<std::size_t>(shot.width) * shot.height);
    // A surface row may be longer than width * 4 bytes, while `argb` has no padding, so rows are
    // copied one by one. With width 100 and stride 448, row 2 is read from byte 896 and lands at
    // element 200.
    for (int y = 0; y < shot.height; ++y)
      std::memcpy(&shot.argb[static_cast<std::size_t>(y) * shot.width],
                  data + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(shot.width) * 4);
    return shot;
  });
}

// Gives the view a hand-built GDK event. A `what` other than "press" or "release" counts as a
// move. False means that the view is missing or has no GDK window yet.
bool shell_driver::pointer(std::string_view label, std::string_view what, double x, double y) {
  GdkEventType type = what == "press"     ? GDK_BUTTON_PRESS
                      : what == "release" ? GDK_BUTTON_RELEASE
                                          : GDK_MOTION_NOTIFY;
  std::string name(label);
  return on_main([&]() -> bool {
    WebKitWebView* view = app_.web_view(name);
    GdkWindow* window = view ? gtk_widget_get_window(GTK_WIDGET(view)) : nullptr;
    if (!window) return false;
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    // Root coordinates are the window's origin plus the view's: origin (200, 100) and point (10,
    // 20) give (210, 120).
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    auto time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    GdkEvent* event = gdk_event_new(type);
    auto place = [&](auto& e) {
      // Freeing the event drops a reference to its window, so the event needs one of its own.
      e.window = GDK_WINDOW(g_object_ref(window));
      e.time = time;
      e.x = x;
      e.y = y;
      e.x_root = origin_x + x;
      e.y_root = origin_y + y;
    };
    if (type == GDK_MOTION_NOTIFY) {
      place(event->motion);
    } else {
      place(event->button);
      event->button.button = 1;
      // GDK's state describes the moment before the event: the button is still up before a press
      // and down before a release. Moves keep state 0, as with no button held.
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    }
    gdk_event_set_device(event, device);
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
    return true;
  });
}

// `condition` is a function body and needs its own `return`. Only JSON true ends the wait, not 1
// or a string. A failed evaluation counts as "not yet", which carries the wait across page loads.
// The deadline is checked between evaluations, so one slow evaluation can overrun it.
bool shell_driver::wait_for(std::string_view label, std::string_view condition,
                            std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = eval(label, condition);
    if (value && *value == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool eventually(const std::function<bool()>& test, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last try after the limit, so even a limit of zero tests once.
  return test();
}

// A failed ASSERT returns from this function alone; a caller that must stop too wraps the call in
// ASSERT_NO_FATAL_FAILURE, as wait_page_started does.
void wait_page_refreshed(shell_driver& shell, bool fresh_storage) {
  ASSERT_TRUE(shell.wait_loaded("main"));
  ASSERT_TRUE(shell.wait_for("main", page_refreshed_js, std::chrono::seconds(10))) << "no first refresh";
  if (!fresh_storage) return;
  ASSERT_TRUE(reload_main(shell, "localStorage.clear(); location.reload()", "S.lastAt > 0"))
      << "no first refresh after reload";
}

void wait_page_started(shell_driver& shell) {
  ASSERT_NO_FATAL_FAILURE(wait_page_refreshed(shell));
  ASSERT_TRUE(shell.wait_for("main", shown_full_js, std::chrono::seconds(10)));
  // Paused, then past the start's second refresh and with its answers in.
  must(shell.eval("main", "S.speed = 'paused'; schedule(); return true"));
  ASSERT_TRUE(shell.wait_for("main", "return S.startDone === true && !S.busy", std::chrono::seconds(10)))
      << "the start's second refresh did not end";
}

std::pair<double, double> centre_of(shell_driver& shell, const std::string& selector) {
  // Dumping the selector as JSON makes it a quoted JavaScript string, with quotes inside it
  // escaped. When nothing matches, the script throws, so `must` fails the test as well as giving
  // the null handled below.
  auto box = must(shell.eval("main", "const r = document.querySelector(" + nlohmann::json(selector).dump() +
                                         ").getBoundingClientRect(); return [r.x + r.width / 2, "
                                         "r.y + r.height / 2]"));
  if (!box.is_array()) return {0, 0};
  return {box[0].get<double>(), box[1].get<double>()};
}

bool resize_main(shell_driver& shell, int width, int height) {
  shell.on_main([&] {
    GtkWindow* window = GTK_WINDOW(shell.app().native_window("main"));
    // Unmaximising comes first, so that the size applies to a normal window. Both calls are
    // requests to the window system, hence the wait for the page's own measurements.
    gtk_window_unmaximize(window);
    gtk_window_resize(window, width, height);
    return 0;
  });
  return shell.wait_for(
      "main",
      "return innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height),
      std::chrono::seconds(10));
}

bool hover_over(shell_driver& shell, const std::string& selector) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The centre is measured again on each attempt, in case the layout moved. Adding `attempt`
    // shifts x by one pixel a time, so a repeated move differs from the last one.
    auto [x, y] = centre_of(shell, selector);
    shell.pointer("main", "move", x + attempt, y);
    if (shell.wait_for(
            "main",
            "return document.querySelector(" + nlohmann::json(selector).dump() + ").matches(':hover')",
            std::chrono::seconds(1))) {
      must(shell.eval("main", std::string(painted_js) + "return true"));
      return true;
    }
  }
  return false;
}

bool window_shown(shell_driver& shell, std::string_view label) {
  return shell.on_main([&] {
    GtkWidget* w = shell.app().native_window(label);
    return w && gtk_widget_get_visible(w);
  });
}

// Here `condition` is an expression without `return`, unlike in wait_for. The do-while waits at
// least one 10 ms timer before the first check, even with a limit of zero.
std::string until_js(std::string_view condition, std::chrono::milliseconds limit) {
  return "await (async () => { const end = performance.now() + " + std::to_string(limit.count()) +
         "; do { await new Promise((r) => setTimeout(r, 10)); } while (!(" + std::string(condition) +
         ") && performance.now() < end); })();";
}

bool reload_main(shell_driver& shell, std::string_view action, std::string_view ready) {
  // The mark lives on the window object, which the newly loaded page replaces, so it is gone
  // there.
  auto started = shell.eval("main", "window.__stale = true; " + std::string(action) + "; return true");
  if (!started) return false;
  // `ready` is put in parentheses so that an expression such as "a || b" cannot bypass the checks
  // before it.
  return shell.wait_for("main",
                        "return !window.__stale && location.href !== 'about:blank' && "
                        "document.readyState === 'complete' && typeof S === 'object' && S !== null && (" +
                            std::string(ready) + ")");
}

nlohmann::json must(std::expected<nlohmann::json, std::string> value) {
  // EXPECT rather than ASSERT, because the function returns a value; the test goes on with null.
  // The message is built only on failure, so error() is not read on a success.
  EXPECT_TRUE(value) << value.error();
  return value ? *value : nlohmann::json();
}

void use_locale(const char* lang) {
  setenv("LANG", lang, 1);
  // These variables outrank LANG for messages, so they have to go. The change covers the whole
  // process and is not undone here.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
}

std::optional<splash_line> find_splash_line(const std::string& err) {
  std::smatch line;
  // The pattern includes the line's end, so a half-written line does not match. "splash: closed
  // after 120 ms (ready)" with its line break gives 120 and "ready".
  if (!std::regex_search(err, line, std::regex(R"(splash: closed after (\d+) ms \((.*)\)\n)")))
    return std::nullopt;
  return splash_line{std::stoi(line[1]), line[2]};
}

std::string use_fresh_home() {
  char pattern[] = "/tmp/velto-test-home.XXXXXX";
  std::string root = mkdtemp(pattern);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/.cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
  return root;
}

int run_shell_in_process(const run_options& options, std::function<void(shell_driver&)> body) {
  // The environment is set before prepare_start, so the start sees this run's folders and sharing
  // switch.
  if (options.fresh_home) use_fresh_home();
  setenv("VELTO_SHARED_SIGNIN", options.shared_signin ? "1" : "0", 1);
  start_plan plan = prepare_start(options.args);
  setup_input input = std::move(plan.setup);
  std::thread worker;
  // The app outlives the worker, which may still be asking it for the exit when the loop has ended.
  fw::app application(framework_definition(std::move(plan.context)),
                      [observe = options.on_call, panel = options.dispatch_panel_url](fw::call& c) {
                        if (observe) observe(c);
                        return panel ? dispatch_page_command_as(c, *panel) : dispatch_page_command(c);
                      });
  auto ran = application.run([&](fw::app& app) -> std::expected<void, std::string> {
    if (options.states) options.states(app.states());
    for (const auto& script : options.scripts) app.add_script_for_every_window(script);
    auto done = app_setup(app, std::move(input), options.setup);
    // When setup fails no worker is started, and joinable() below is false.
    if (!done) return done;
    // The worker takes its own copy of `body` but only a reference to the app, which the join
    // below keeps valid. A fatal assertion inside `body` merely returns from it, so the exit is
    // still requested; an exception that escapes it would end the process.
    worker = std::thread([&app, body] {
      shell_driver driver(app);
      body(driver);
      app.exit(0);
    });
    return {};
  });
  if (worker.joinable()) worker.join();
  return ran ? *ran : -1;
}

// Redirects the descriptor of the whole process, so output from libraries and other threads is
// caught too.
std::string capture_stderr(const std::function<void()>& work) {
  return capture_streams({STDERR_FILENO}, work);
}

// The first of `args` is the path to execute, with no PATH search, so the list must not be empty.
program_run run_program(const std::vector<std::string>& args, const std::string& home,
                        const std::string& until, std::chrono::milliseconds timeout,
                        const std::vector<std::string>& extra_env) {
  program_run result;
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  // Sharing off unless `extra_env` turns it on: the program would share the keyring's one entry.
  std::vector<std::string> env = {
      "VELTO_SHARED_SIGNIN=0", "HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
      "XDG_CACHE_HOME=" + home + "/.cache", "XDG_CONFIG_HOME=" + home + "/.config"};
  // Added last so that they win: putenv replaces an earlier value of the same name, and
  // "VELTO_SHARED_SIGNIN=1" here turns sharing on.
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  pid_t pid = fork();
  if (pid == 0) {
    // The copy made by dup2 stays open across exec, while the pipe's own descriptors close there.
    dup2(err_pipe[1], STDERR_FILENO);
    for (const auto& assignment : env) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
    // parent.
    _exit(127);
  }
  // While the parent held a write end, read would not report the end of the stream after the child
  // is gone.
  close(err_pipe[1]);
  // Non-blocking reads let the loop keep checking the deadline while the program is silent.
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
    if (n > 0) result.err.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) break;  // the program ended
    // Searches all the text so far, so a marker split between two reads is still found.
    if (result.err.find(until) != std::string::npos) {
      result.seen = true;
      break;
    }
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGTERM);  // our own child
  waitpid(pid, &result.status, 0);
  close(err_pipe[0]);
  return result;
}

}  // namespace velto::test
