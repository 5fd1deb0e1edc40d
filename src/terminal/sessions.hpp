// The terminal's one session table, registered by setup only in a build bound to the terminal panel.
#pragma once

#include "framework/state.hpp"

namespace velto::terminal {

// Sessions and the last id given come with the terminal's own work.
struct session_table {};

// A broken lock makes the commands that take the table answer "busy".
struct terminal_sessions {
  fw::guarded<session_table> table;
};

}  // namespace velto::terminal
