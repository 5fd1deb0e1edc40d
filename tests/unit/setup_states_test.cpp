// Which component states setup registers, by the panel the build is bound to.
#include <gtest/gtest.h>

#include "src/dravik/slots.hpp"
#include "src/main/setup.hpp"
#include "src/system_monitor/state.hpp"
#include "src/terminal/sessions.hpp"

namespace {

using velto::dravik::dravik_download_slot;
using velto::dravik::update_download_slot;
using velto::terminal::terminal_sessions;

TEST(SetupStates, ByPanel) {
  struct panel_case {
    const char* url;
    bool monitor, terminal;
  };
  const panel_case cases[] = {
      {"https://a.velto.test/app/system-monitor?standalone=1&sv=1.0.0.8", true, false},
      {"https://a.velto.test/app/terminal?standalone=1&sv=1.0.0.8", false, true},
      {"https://a.velto.test/app/files?standalone=1&sv=1.0.0.8", false, false},
  };
  for (const auto& c : cases) {
    fw::state_registry states;
    velto::register_component_states(states, c.url);
    EXPECT_NE(states.try_state<update_download_slot>(), nullptr) << c.url;
    EXPECT_NE(states.try_state<dravik_download_slot>(), nullptr) << c.url;
    EXPECT_EQ(states.try_state<terminal_sessions>() != nullptr, c.terminal) << c.url;
    EXPECT_EQ(states.try_state<velto::system_monitor::monitor_state>() != nullptr, c.monitor) << c.url;
  }
}

TEST(SetupStates, AStateRegisteredBeforeKeepsItsValue) {
  fw::state_registry states;
  update_download_slot pending;
  (void)pending.slot.with_lock([](auto& s) { s.path = "/tmp/kept"; });
  states.manage(std::move(pending));
  velto::register_component_states(states, "https://a.velto.test/app/system-monitor");
  auto path = states.try_state<update_download_slot>()->slot.with_lock([](auto& s) { return s.path; });
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/tmp/kept");
}

}  // namespace
