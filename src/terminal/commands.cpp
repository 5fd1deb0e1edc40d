#include "src/terminal/commands.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "src/common/environment.hpp"
#include "src/common/os_error.hpp"
#include "src/common/spawn.hpp"
#include "src/terminal/gate.hpp"
#include "src/terminal/pty_spawner.hpp"
#include "src/terminal/shells.hpp"

namespace velto::terminal {

namespace {

constexpr std::string_view busy = "busy";
constexpr std::string_view no_such_terminal = "no such terminal";
constexpr std::string_view too_many = "too many terminal sessions";
constexpr std::string_view input_full = "the terminal is not taking input";
// Left open by the design; refusing keeps ids unique rather than wrapping to ones in use.
constexpr std::string_view no_ids_left = "no terminal ids left";

fw::reply error(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Small sizes make the shell's line editing misbehave, so there are floors.
terminal_size size_of(std::uint16_t cols, std::uint16_t rows) {
  return {std::max<std::uint16_t>(rows, 2), std::max<std::uint16_t>(cols, 10)};
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return path.find('\0') == std::string::npos && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string choose_shell(const std::optional<std::string>& shell) {
  if (shell && !shell->empty()) return *shell;
  return std::string(text_variable("SHELL").value_or("/bin/bash"));
}

std::optional<std::string> choose_cwd(const std::optional<std::string>& cwd) {
  if (cwd && is_folder(*cwd)) return *cwd;
  if (auto home = text_variable("HOME")) return std::string(*home);
  return std::nullopt;
}

// Runs `work(session_table&)` under the lock; a broken lock answers "busy".
template <class F>
fw::reply with_table(terminal_sessions& sessions, F&& work) {
  auto done = sessions.table.with_lock(std::forward<F>(work));
  if (!done) return error(busy);
  return *done;
}

// Writes what the non-blocking `fd` takes now: the number of bytes, or the error number.
std::expected<std::size_t, int> write_some(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) return std::unexpected(errno);
    done += static_cast<std::size_t>(n);
  }
  return done;
}

struct watched_input {
  terminal_sessions* sessions;
  std::uint32_t id;
};

// On the main loop, each time the session's terminal takes input again: writes on from its queue, and
// ends when the queue is empty. A shell that is gone takes nothing more, so its queue is dropped.
gboolean write_queued(gint fd, GIOCondition, gpointer data) {
  const auto* watched = static_cast<const watched_input*>(data);
  auto keep = watched->sessions->table.with_lock([&](session_table& table) {
    auto found = table.sessions.find(watched->id);
    if (found == table.sessions.end()) return false;
    terminal_session& session = found->second;
    auto written = write_some(fd, session.input.front());
    if (written) session.input.consume(*written);
    if (written && !session.input.empty()) return true;
    session.input.clear();
    session.input_watch.forget();
    return false;
  });
  return keep && *keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void watch_input(terminal_sessions& sessions, std::uint32_t id, terminal_session& session) {
  if (session.input_watch) return;
  session.input_watch.reset(g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, session.writer.get(), G_IO_OUT, write_queued, new watched_input{&sessions, id},
      [](gpointer data) { delete static_cast<watched_input*>(data); }));
}

bool set_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A started session that will not be kept: its master goes, which hangs the shell up, and the main
// loop reaps the child whenever it ends.
void abandon(pid_t child) {
  reap_later(child);
}

}  // namespace

std::optional<std::string> login_argument(std::string_view shell) {
  if (shell.ends_with("bash") || shell.ends_with("zsh") || shell.ends_with("fish")) return "-l";
  return std::nullopt;
}

fw::reply pty_shells(std::string_view panel_url, const std::string& shells_file) {
  if (auto gate = require_terminal_app(panel_url); !gate) return std::unexpected(gate.error());
  return list_shells(shells_file);
}

fw::reply pty_spawn(std::string_view panel_url, event_sink events, terminal_sessions& sessions,
                    const std::optional<std::string>& shell, const std::optional<std::string>& cwd,
                    std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows) {
  if (auto gate = require_terminal_app(panel_url); !gate) return std::unexpected(gate.error());
  auto room =
      sessions.table.with_lock([](session_table& table) { return table.sessions.size() < max_sessions; });
  if (!room) return error(busy);
  if (!*room) return error(too_many);
  auto pair = open_pty(size_of(cols.value_or(100), rows.value_or(30)));
  if (!pair) return std::unexpected(pair.error());

  command_description command;
  command.program = choose_shell(shell);
  if (auto login = login_argument(command.program)) command.args.push_back(*login);
  command.cwd = choose_cwd(cwd);
  command.environment = {
      {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "VeltoTerminal"}};
  auto child = spawn_on_pty(command, pair->slave.get());
  if (!child) return std::unexpected(child.error());
  // Only the shell holds the slave now, so the output ends when the shell and its own children do.
  pair->slave.reset();

  auto reading = duplicate(pair->master.get());
  if (!reading) {
    abandon(*child);
    return std::unexpected(reading.error());
  }
  auto writer = duplicate(pair->master.get());
  // Non-blocking, so input the shell does not read waits in the session's queue instead of holding the
  // main thread. The flag is the master's own, so the reader waits for output by poll.
  if (writer && !set_non_blocking(writer->get())) writer = std::unexpected(os_error_text(errno));
  if (!writer) {
    abandon(*child);
    return std::unexpected(writer.error());
  }
  auto id = sessions.table.with_lock([&](session_table& table) -> std::expected<std::uint32_t, std::string> {
    if (table.last_id == std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(std::string(no_ids_left));
    if (table.sessions.size() >= max_sessions) return std::unexpected(std::string(too_many));
    const std::uint32_t next = table.last_id + 1;
    // Started under the lock, so that a session is in the table with its reader or not at all.
    auto reader = start_output_reader(std::move(events), next, std::move(*reading));
    if (!reader) return std::unexpected(reader.error());
    table.last_id = next;
    terminal_session& session = table.sessions[next];
    session.master = std::move(pair->master);
    session.writer = std::move(*writer);
    session.child = *child;
    session.reader = std::move(*reader);
    return next;
  });
  if (!id || !*id) {
    abandon(*child);
    return id ? std::unexpected(id->error()) : error(busy);
  }
  return nlohmann::json{{"id", **id}, {"shell", command.program}};
}

fw::reply pty_write(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id,
                    const std::string& data) {
  if (auto gate = require_terminal_app(panel_url); !gate) return std::unexpected(gate.error());
  return with_table(sessions, [&](session_table& table) -> fw::reply {
    auto found = table.sessions.find(id);
    if (found == table.sessions.end()) return error(no_such_terminal);
    terminal_session& session = found->second;
    // All of `data` is taken, or none of it: the page never has to guess where its input was cut.
    if (session.input.size() + data.size() > max_queued_input) return error(input_full);
    std::string_view rest = data;
    if (session.input.empty()) {  // else it goes behind what is queued, in order
      auto written = write_some(session.writer.get(), rest);
      if (!written) return std::unexpected(os_error_text(written.error()));
      rest.remove_prefix(*written);
    }
    if (!rest.empty()) {
      session.input.append(rest);
      watch_input(sessions, id, session);
    }
    return nullptr;
  });
}

fw::reply pty_resize(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id,
                     std::uint16_t cols, std::uint16_t rows) {
  if (auto gate = require_terminal_app(panel_url); !gate) return std::unexpected(gate.error());
  return with_table(sessions, [&](session_table& table) -> fw::reply {
    auto found = table.sessions.find(id);
    if (found == table.sessions.end()) return error(no_such_terminal);
    auto resized = resize_pty(found->second.master.get(), size_of(cols, rows));
    if (!resized) return std::unexpected(resized.error());
    return nullptr;
  });
}

fw::reply pty_kill(std::string_view panel_url, terminal_sessions& sessions, std::uint32_t id) {
  if (auto gate = require_terminal_app(panel_url); !gate) return std::unexpected(gate.error());
  return with_table(sessions, [&](session_table& table) -> fw::reply {
    auto found = table.sessions.find(id);
    if (found == table.sessions.end()) return nullptr;  // also the second kill of one id
    terminal_session session = std::move(found->second);
    table.sessions.erase(found);
    kill_child(session.child);
    // Its reader ends and its descriptors close as it goes, before the answer, also while a program
    // the shell started holds the terminal: the table then counts against the cap all that is held.
    return nullptr;
  });
}

}  // namespace velto::terminal
