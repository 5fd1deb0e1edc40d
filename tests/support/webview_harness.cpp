#include "tests/support/webview_harness.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <thread>

#include "src/main/entry.hpp"

namespace velto::test {

namespace {

using eval_result = std::expected<nlohmann::json, std::string>;

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<std::promise<eval_result>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    done->set_value(std::unexpected(error ? error->message : "evaluation failed"));
    if (error) g_error_free(error);
  } else {
    g_autofree char* text = jsc_value_to_string(value);
    auto parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
    done->set_value(parsed.is_discarded() ? eval_result(std::unexpected(std::string("not JSON: ") + text))
                                          : eval_result(parsed));
    g_object_unref(value);
  }
  delete done;
}

}  // namespace

eval_result shell_driver::eval(std::string_view label, std::string_view body) {
  std::string wrapped = "const __r = await (async () => {\n" + std::string(body) +
                        "\n})();\nreturn JSON.stringify(__r === undefined ? null : __r);";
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
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_evaluated, done);
  });
  if (!posted) {
    delete done;
    return std::unexpected("the event loop is closed");
  }
  return result.get();
}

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
  if (options.fresh_home) use_fresh_home();
  start_plan plan = prepare_start(options.args);
  setup_input input = std::move(plan.setup);
  std::thread worker;
  // The app outlives the worker, which may still be asking it for the exit when the loop has ended.
  fw::app application(std::move(plan.context), dispatch_page_command);
  auto ran = application.run([&](fw::app& app) -> std::expected<void, std::string> {
    auto done = app_setup(app, std::move(input));
    if (!done) return done;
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

}  // namespace velto::test
