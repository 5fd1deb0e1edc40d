// The setup step: component states, the splash and main windows with their scripts, the main web view's
// media rule, and the splash hand-over. Runs once on the main thread before the loop.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/state.hpp"
#include "shared-signin/src/store.hpp"
#include "src/main/entry.hpp"
#include "src/main/gate_ready.hpp"
#include "src/main/splash_closer.hpp"

namespace velto {

// What the shipped program always uses; tests shorten the hand-over or give it a flag of their own.
struct setup_options {
  splash_timing timing{};
  const std::atomic<bool>* ready = &page_ready_flag;
  // The start-up hand-off's store; empty: the shipped one. Tests point it at their HTTPS stand-in.
  std::function<signin::signin_store()> signin_store;
};

// The states every page command may need, by which panel the build is bound to. A state whose type is
// registered already keeps its first value.
void register_component_states(fw::state_registry& states, std::string_view compiled_panel_url);

std::expected<void, std::string> app_setup(fw::app& app, setup_input input,
                                           const setup_options& options = {});

}  // namespace velto
