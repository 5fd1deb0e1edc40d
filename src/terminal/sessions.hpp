// The terminal's one session table, registered by setup only in a build bound to the terminal panel.
// Safe on any thread behind its lock.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "framework/state.hpp"
#include "src/common/unique_fd.hpp"
#include "src/terminal/output_reader.hpp"

namespace velto::terminal {

// Each session holds a shell, an output thread (with its stack reserved), five descriptors and one of
// the system's pseudo-terminals until the page kills it. 64 is far more tabs than anyone works in, and
// keeps a page that opens sessions in a loop from spending the process's descriptors (1024 by default)
// and the pseudo-terminals that the user's other programs need.
inline constexpr std::size_t max_sessions = 64;

// Input waiting for a shell that does not read it yet. A paste of several megabytes fits; past that the
// shell is plainly not reading, and more would only grow the process.
inline constexpr std::size_t max_queued_input = 8 << 20;

// Input the shell has not taken yet, in the order it was written.
class input_queue {
 public:
  std::size_t size() const { return bytes_.size() - start_; }
  bool empty() const { return size() == 0; }
  std::string_view front() const { return std::string_view(bytes_).substr(start_); }
  void append(std::string_view more) { bytes_.append(more); }
  void consume(std::size_t n) {
    start_ += n;
    // Moved down only once the written part outweighs the rest, so a long queue is not copied per write.
    if (start_ > bytes_.size() / 2) {
      bytes_.erase(0, start_);
      start_ = 0;
    }
  }
  void clear() {
    bytes_.clear();
    start_ = 0;
  }

 private:
  std::string bytes_;
  std::size_t start_ = 0;
};

// A GLib source on the default main context, removed when this goes.
class main_loop_source {
 public:
  main_loop_source() = default;
  main_loop_source(main_loop_source&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  main_loop_source& operator=(main_loop_source&& other) noexcept {
    if (this != &other) reset(std::exchange(other.id_, 0));
    return *this;
  }
  ~main_loop_source() { reset(); }
  explicit operator bool() const { return id_ != 0; }
  void reset(unsigned id = 0) {
    if (id_ != 0) g_source_remove(id_);
    id_ = id;
  }
  // For a source that has removed itself.
  void forget() { id_ = 0; }

 private:
  unsigned id_ = 0;
};

// The reading side of the master is not here: it belongs to the session's output reader, which ends
// when the session goes.
struct terminal_session {
  unique_fd master;  // resized by pty_resize
  unique_fd writer;  // the page's input goes here; non-blocking
  // Waited for only by pty_kill, so the pid cannot be given to another process while the session is
  // in the table.
  pid_t child = -1;
  input_queue input;             // what the writer did not take at once
  main_loop_source input_watch;  // set while `input` waits for the writer to take more
  output_reader reader;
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
