// Starting programs, for every component the same way: found through PATH, given an argument list (never
// a shell line), no descriptor of ours beyond the three standard streams, default signal handling.
// Safe on any thread. reap_later needs the default GLib main context to be iterated (the shell's loop).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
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

// The same for the program at `path` (no search), with `environment` ("NAME=value" each) instead of ours.
std::expected<pid_t, std::string> spawn_program_at(const std::string& path,
                                                   const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& environment,
                                                   child_streams streams);

// Starts the program and waits for it; gives its wait status as waitpid reports it.
std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv, child_streams streams);

// For a child nobody waits for: the main loop reaps it when it ends, so it never stays a zombie.
void reap_later(pid_t child);

// How much of a program's output run_capture waits for. A program that never stops writing, or whose
// child keeps the output open after it ended, must not hold the calling thread (often the main one).
struct capture_limits {
  std::size_t max_bytes = 16 * 1024 * 1024;
  std::chrono::milliseconds time_out{10000};
};

// Runs the program with standard input on /dev/null and gives its standard output as lossy UTF-8,
// once it has ended; standard error is read alongside and dropped, so that neither pipe can fill and
// stall the child. At the cap or the time-out, the program and its process group are ended and what
// was read so far is given. A program that cannot be started gives "". The exit status is ignored.
std::string run_capture(const std::string& program, const std::vector<std::string>& args,
                        const capture_limits& limits = {});

// An environment entry that a child gets in place of ours of the same name.
struct environment_entry {
  std::string name, value;
};

// As run_capture, with `added` in the child's environment; a program that cannot be started gives its
// "<message> (os error N)".
std::expected<std::string, std::string> run_capture(const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    const std::optional<environment_entry>& added,
                                                    const capture_limits& limits = {});

}  // namespace velto
