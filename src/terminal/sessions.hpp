// The terminal's one session table, registered by setup only in a build bound to the terminal panel.
// Safe on any thread behind its lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "framework/state.hpp"
#include "src/common/unique_fd.hpp"

namespace velto::terminal {

// The reading side of the master is not here: it belongs to the session's output reader.
struct terminal_session {
  unique_fd master;  // resized by pty_resize
  unique_fd writer;  // the page's input goes here
  // Waited for only by pty_kill, so the pid cannot be given to another process while the session is
  // in the table.
  pid_t child = -1;
};

struct session_table {
  std::map<std::uint32_t, terminal_session> sessions;
  std::uint32_t last_id = 0;  // ids are never given twice
};

// A broken lock makes the commands that take the table answer "busy".
struct terminal_sessions {
  fw::guarded<session_table> table;
};

}  // namespace velto::terminal
