#include "src/main/entry.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "config/panel.hpp"
#include "shared-signin/src/signout.hpp"
#include "shared-signin/src/store.hpp"
#include "src/main/bridge_script.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/install_dialog.hpp"
#include "src/main/panel_url.hpp"
#include "src/main/setup.hpp"
#include "src/main/signin_settings.hpp"
#include "src/main/window_title.hpp"

namespace velto {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct context_job {
  std::optional<std::expected<app_context, std::string>> result;
};

void* build_context_job(void* raw) {
  auto* job = static_cast<context_job*>(raw);
  job->result = build_app_context(embedded_asset_record());
  return nullptr;
}

}  // namespace

app_context build_context_on_own_thread() {
  // std::thread cannot choose its stack size; the builder gets the same 8 MiB on every system.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  context_job job;
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "could not build the application context: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    std::abort();
  }
  return std::move(**job.result);
}

void apply_webkit_environment_defaults() {
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

std::optional<int> run_signin_switches(const std::vector<std::string>& args) {
  auto given = [&args](std::string_view name) {
    return std::find(args.begin(), args.end(), name) != args.end();
  };
  if (given("--velto-signin-state")) {
    signin::signin_store store = make_signin_store();
    auto record = signin::load_shared_record(store);
    std::printf("shared sign-in: %s\n", record && *record ? "signed in" : "signed out");
    std::fflush(stdout);
    return 0;
  }
  if (!given("--velto-signout")) return std::nullopt;
  signin::signin_store store = make_signin_store();
  auto removed = signin::sign_out_shared_record(store);
  if (!removed) {
    bool busy = removed.error() == signin::signout_failure::busy;
    std::fprintf(stderr, "shared sign-in: sign-out failed (%s)\n", busy ? "busy" : "no-vault");
    std::fflush(stderr);
    return 2;
  }
  std::printf("shared sign-in: signed out (%s)\n", *removed ? "record removed" : "no record");
  std::fflush(stdout);
  return 0;
}

start_plan prepare_start(const std::vector<std::string>& args) {
  return plan_start(build_context_on_own_thread(), args);
}

start_plan plan_start(app_context context, const std::vector<std::string>& args) {
  apply_webkit_environment_defaults();
  std::string panel_url = choose_panel_url(args, compiled_panel_url);
  std::string title = window_title_for_locale();
  return start_plan{std::move(context), setup_input{std::move(title), std::move(panel_url)}};
}

bool dispatch_page_command(fw::call& c) {
  return dispatch_page_command_as(c, compiled_panel_url);
}

bool dispatch_page_command_as(fw::call& c, std::string_view panel_url) {
  fw::app* app = c.application;
  fw::app_handle handle = app->handle();
  dispatch_env env{app->states(),
                   app->runtime(),
                   panel_url,
                   handle.window_functions(),
                   desktop_bridge_script(),
                   [handle](std::string event, nlohmann::json payload) {
                     return handle.emit(std::move(event), std::move(payload));
                   },
                   [handle](std::string event, std::string payload) {
                     return handle.emit_text(std::move(event), std::move(payload));
                   },
                   [handle](int code) { return handle.exit(code); }};
  env.dravik_install.confirm = install_dialog(handle);
  return dispatch(c, env);
}

int run_shell(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  app_context context = build_context_on_own_thread();
  // Before anything of the windows: the switches need no display and open none.
  if (auto code = run_signin_switches(args)) return *code;
  start_plan plan = plan_start(std::move(context), args);
  setup_input input = std::move(plan.setup);
  auto ran = fw::run_app(framework_definition(std::move(plan.context)), dispatch_page_command,
                         [&input](fw::app& app) { return app_setup(app, std::move(input)); });
  if (!ran) {
    std::fprintf(stderr, "error while running velto desktop shell: %s\n", ran.error().c_str());
    return 1;
  }
  return *ran;
}

}  // namespace velto
