// The shell's command hook: routes every admitted page command by its exact name to its handler.
// Called on the main thread; "task" commands then run on the async runtime's workers.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/call.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "framework/window_request.hpp"
#include "shared-signin/src/settings.hpp"
#include "src/dravik/commands.hpp"

namespace velto {

// The registry, the runtime and the text behind panel_url must outlive every task they are handed to
// (the application's own do); panel_url is the compiled-in one that the gates read.
struct dispatch_env {
  fw::state_registry& states;
  fw::async_runtime& runtime;
  std::string_view panel_url;
  // What the window commands need of the framework; empty functions where no loop runs.
  fw::window_access windows = {};
  // The desktop bridge script that windows opened by pages get after their panel URL.
  std::string_view bridge_script = {};
  // Events to every listening page, from any thread; false once the app is gone, so terminal readers may
  // keep it after their call. Empty where no loop runs.
  std::function<bool(std::string event, nlohmann::json payload)> emit = {};
  // The same with the payload written as JSON text, for members in a fixed order.
  std::function<bool(std::string event, std::string payload_json)> emit_text = {};
  // Asks the loop to end with an exit code, from any thread and after the call; empty where none runs.
  std::function<bool(int code)> request_exit = {};
  // What store installs run; tests put a stand-in installer here.
  dravik::install_env dravik_install = {};
  // Tests only: where the sign-in commands reach the platform (a loopback HTTPS stand-in).
  std::optional<signin::endpoint_override> signin_endpoint = {};
};

// False, with the call untouched and unanswered, when no command has this name. True when the call was
// taken: it is answered exactly once, before this returns ("main") or when its task ends ("task").
bool dispatch(fw::call& c, const dispatch_env& env);

// Every name the routing table holds, in its order.
std::vector<std::string_view> command_names();

}  // namespace velto
