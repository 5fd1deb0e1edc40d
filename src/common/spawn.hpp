// Starting programs, for every component the same way: found through PATH, given an argument list (never
// a shell line), no descriptor of ours beyond the three standard streams, default signal handling.
// Safe on any thread. reap_later needs the default GLib main context to be iterated (the shell's loop).
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace velto {

enum class child_streams {
  inherit,        // the child writes where we write
  null_device,    // standard input, output and error on /dev/null
  output_to_null  // standard input inherited, output and error on /dev/null
};

enum class program_lookup {
  search_path,  // a name without "/" is looked up on PATH
  exact_path    // the program is the file at that path, as given (relative to the working folder)
};

// The child's pid, or "<message> (os error N)" when it could not be started (a missing program
// included). The caller owns the child: it waits for it or hands it to reap_later.
std::expected<pid_t, std::string> spawn_program(const std::vector<std::string>& argv, child_streams streams,
                                                program_lookup lookup = program_lookup::search_path);

// Starts the program and waits for it; gives its wait status as waitpid reports it.
std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv, child_streams streams);

// For a child nobody waits for: the main loop reaps it when it ends, so it never stays a zombie.
void reap_later(pid_t child);

// Runs the program with standard input on /dev/null and gives its standard output as lossy UTF-8,
// once it has ended; standard error is read alongside and dropped, so that neither pipe can fill and
// stall the child. A program that cannot be started gives "". The exit status is ignored. Blocks the
// calling thread until the child ends, with no time-out.
std::string run_capture(const std::string& program, const std::vector<std::string>& args);

}  // namespace velto
