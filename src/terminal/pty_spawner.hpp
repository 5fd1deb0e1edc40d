// Pseudo-terminals and the programs started on them. Safe on any thread; kill_child blocks briefly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/common/unique_fd.hpp"

namespace velto::terminal {

struct terminal_size {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
};

// Both sides close-on-exec from the start, so no other program we start inherits them.
struct pty_pair {
  unique_fd master;
  unique_fd slave;
};

// Errors are "<message> (os error N)".
std::expected<pty_pair, std::string> open_pty(terminal_size size);
std::expected<void, std::string> resize_pty(int master, terminal_size size);

struct command_description {
  std::string program;            // a path, or a name looked up on PATH
  std::vector<std::string> args;  // after the program's own name
  // Set in the child's copy of our environment, each replacing an entry of the same name.
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<std::string> cwd;  // our own working directory when none
};

// Starts the program as the leader of a new session whose controlling terminal is `slave`, on the
// three standard streams. A program that cannot be found, a working directory that cannot be entered
// and a failed exec are errors, and such a child is already reaped. The caller owns a started child.
std::expected<pid_t, std::string> spawn_on_pty(const command_description& command, int slave);

// Asks the child to hang up, gives it about 200 ms, then kills it; it is reaped either way.
void kill_child(pid_t child);

// A duplicate of `fd`, close-on-exec.
std::expected<unique_fd, std::string> duplicate(int fd);

}  // namespace velto::terminal
