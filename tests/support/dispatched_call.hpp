// One page call through the shell's routing table, for the rows that answer before dispatch returns,
// and the text forms the row tests compare replies in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/args.hpp"
#include "framework/call.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"
#include "src/main/dispatcher.hpp"

namespace velto::test {

// The System Monitor page in the main window, as the engine reports it.
inline const fw::caller embedded_page{"main", "main", "vlapp://localhost/index.html", "vlapp://localhost"};

// Checks that the row took the call and answered it once; gives that answer, or the error "no answer".
inline fw::reply dispatch_now(std::string name, fw::args::body body, const velto::dispatch_env& env,
                              const fw::caller& from = embedded_page) {
  std::vector<fw::reply> got;
  fw::responder respond(name, [&](fw::reply r) { got.push_back(std::move(r)); });
  fw::call call{name, std::move(body), from, nullptr, std::move(respond)};
  EXPECT_TRUE(velto::dispatch(call, env)) << name;
  EXPECT_EQ(got.size(), 1u) << name;
  if (got.empty()) return std::unexpected(std::string("no answer"));
  return std::move(got.front());
}

inline fw::reply dispatch_now(std::string name, fw::args::body body, fw::state_registry& states,
                              std::string_view panel_url, const fw::caller& from = embedded_page) {
  fw::async_runtime runtime;
  return dispatch_now(std::move(name), std::move(body), {states, runtime, panel_url, {}}, from);
}

// A registry-free row: one that takes no state.
inline fw::reply dispatch_now(std::string name, fw::args::body body, std::string_view panel_url) {
  fw::state_registry states;
  return dispatch_now(std::move(name), std::move(body), states, panel_url);
}

inline fw::reply refused(std::string_view text) {
  return std::unexpected(std::string(text));
}

// The reply as one text, so that a failed comparison shows both sides whole.
inline std::string shown(const fw::reply& r) {
  return r ? r->dump() : "error: " + r.error();
}

}  // namespace velto::test
