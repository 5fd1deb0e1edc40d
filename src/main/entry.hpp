// The program entry: builds the compiled-in context, applies the environment defaults, chooses the panel
// URL and the window title, and runs the web-view framework with the shell's hooks.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "framework/app.hpp"

namespace velto {

// Handed to setup, which owns it from then on.
struct setup_input {
  std::string title;
  std::string panel_url;  // the runtime copy: the first argument may have replaced the compiled-in one
};

struct start_plan {
  app_context context;
  setup_input setup;
};

// Builds the context on a thread with an 8 MiB stack and waits for it; a failure ends the process.
app_context build_context_on_own_thread();

// Sets each web-engine default only when the variable is absent; an empty value counts as present.
void apply_webkit_environment_defaults();

// The two sign-in switches, anywhere among `args` (the program name included), matched whole:
// "--velto-signin-state" wins over "--velto-signout". Writes the switch's one line and gives the exit
// code; nothing when neither is given. Reads no sharing setting and needs no display.
std::optional<int> run_signin_switches(const std::vector<std::string>& args);

// Everything the entry does before the framework runs, but the switches. `args` holds the program name
// first.
start_plan prepare_start(const std::vector<std::string>& args);
start_plan plan_start(app_context context, const std::vector<std::string>& args);

// The shell's command hook: the dispatcher with the application's states and runtime.
bool dispatch_page_command(fw::call& c);
// The same as a build bound to another panel would run it (tests of other panels' commands).
bool dispatch_page_command_as(fw::call& c, std::string_view panel_url);

// The whole entry; returns the process's exit code.
int run_shell(int argc, char** argv);

}  // namespace velto
