#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/terminal/commands.hpp"
#include "src/terminal/gate.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/environment_guard.hpp"

namespace {

namespace fs = std::filesystem;
namespace term = velto::terminal;
using namespace std::chrono_literals;
using nlohmann::json;

std::string temp_tree_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr std::string_view terminal_panel = "https://a.velto.test/app/terminal?standalone=1";

// What the readers sent, by session; shared with them, since a reader may end after the test.
struct captured {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uint32_t, std::string> output;
  std::map<std::uint32_t, int> exits;
  std::map<std::uint32_t, bool> data_after_exit;
};

class terminal_test : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto-term-home.XXXXXX";
    home_ = mkdtemp(pattern);
    setenv("HOME", home_.c_str(), 1);
    setenv("SHELL", "/bin/sh", 1);
  }
  void TearDown() override {
    std::uint32_t last = 0;
    (void)sessions_.table.with_lock([&](term::session_table& t) { last = t.last_id; });
    for (std::uint32_t id = 1; id <= last; ++id) (void)term::pty_kill(terminal_panel, sessions_, id);
    fs::remove_all(home_);
  }

  term::event_sink sink() {
    return [seen = seen_](std::string event, json payload) {
      std::lock_guard lock(seen->mutex);
      auto id = payload["id"].get<std::uint32_t>();
      if (event == "pty-data") {
        seen->output[id] += payload["data"].get<std::string>();
        if (seen->exits[id] > 0) seen->data_after_exit[id] = true;
      } else if (event == "pty-exit") {
        ++seen->exits[id];
      }
      seen->changed.notify_all();
      return true;
    };
  }

  fw::reply spawn(std::optional<std::string> shell = "/bin/sh", std::optional<std::string> cwd = {},
                  std::optional<std::uint16_t> cols = {}, std::optional<std::uint16_t> rows = {}) {
    return term::pty_spawn(terminal_panel, sink(), sessions_, shell, cwd, cols, rows);
  }
  std::uint32_t spawned(std::optional<std::string> cwd = {}, std::optional<std::uint16_t> cols = {},
                        std::optional<std::uint16_t> rows = {}) {
    auto answer = spawn("/bin/sh", cwd, cols, rows);
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return 0;
    const auto id = (*answer)["id"].get<std::uint32_t>();
    // Input is echoed as soon as it is written, so wait for the prompt to keep the output in order.
    EXPECT_TRUE(wait_until([&] { return !seen_->output[id].empty(); }));
    return id;
  }

  bool wait_until(const std::function<bool()>& test, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(seen_->mutex);
    return seen_->changed.wait_for(lock, limit, test);
  }
  // For what no event announces.
  static bool poll_until(const std::function<bool()>& test) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      if (test()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return test();
  }
  std::string output_of(std::uint32_t id) {
    std::lock_guard lock(seen_->mutex);
    return seen_->output[id];
  }
  int exits_of(std::uint32_t id) {
    std::lock_guard lock(seen_->mutex);
    return seen_->exits[id];
  }
  bool wait_exit(std::uint32_t id) {
    return wait_until([&] { return seen_->exits[id] > 0; });
  }

  // Runs a command line in the session and gives what came out after it, up to an end mark that only
  // the shell's own output holds (the echoed input shows the mark still unexpanded).
  std::string run_in(std::uint32_t id, const std::string& command) {
    const std::string number = std::to_string(1000 + ++marks_);
    const std::size_t before = output_of(id).size();
    EXPECT_EQ(term::pty_write(terminal_panel, sessions_, id, command + "; echo end$((" + number + "))\n"),
              fw::reply(nullptr));
    const std::string mark = "end" + number;
    // The next prompt too: input written before it would be echoed ahead of it.
    EXPECT_TRUE(wait_until([&] {
      const std::string& out = seen_->output[id];
      const std::size_t at = out.find(mark + "\r\n", before);
      return at != std::string::npos && out.size() > at + mark.size() + 2;
    })) << "no "
        << mark << " in " << output_of(id);
    std::string out = output_of(id).substr(before);
    return out.substr(0, out.find(mark));
  }

  pid_t child_of(std::uint32_t id) {
    pid_t pid = -1;
    (void)sessions_.table.with_lock([&](term::session_table& t) { pid = t.sessions.at(id).child; });
    return pid;
  }
  std::size_t queued_input_of(std::uint32_t id) {
    std::size_t bytes = 0;
    (void)sessions_.table.with_lock([&](term::session_table& t) { bytes = t.sessions.at(id).input.size(); });
    return bytes;
  }

  // A session whose shell takes its input raw and reads none of it until let_the_shell_read(), then
  // copies `bytes` of it into typed() and prints "done2". 0 when the shell does not get that far, so
  // that the test does not wait on the FIFO for ever.
  std::uint32_t spawned_holding_input(std::size_t bytes) {
    if (mkfifo(go().c_str(), 0600) != 0) return 0;
    std::uint32_t id = spawned();
    EXPECT_EQ(term::pty_write(terminal_panel, sessions_, id,
                              fmt::format("stty raw -echo; echo ready$((1)); head -c 1 '{}' >/dev/null; "
                                          "head -c {} >'{}'; stty sane; echo done$((2))\n",
                                          go(), bytes, typed())),
              fw::reply(nullptr));
    if (wait_until([&] { return seen_->output[id].find("ready1") != std::string::npos; })) return id;
    ADD_FAILURE() << output_of(id);
    return 0;
  }
  void let_the_shell_read() {
    const int fifo = open(go().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "g", 1), 1);
    close(fifo);
  }
  bool wait_done(std::uint32_t id) {
    return wait_until([&] { return seen_->output[id].find("done2") != std::string::npos; });
  }
  std::string go() const { return home_ + "/go"; }
  std::string typed() const { return home_ + "/typed"; }

  term::terminal_sessions sessions_;
  std::shared_ptr<captured> seen_ = std::make_shared<captured>();
  std::string home_;
  int marks_ = 0;
};

TEST_F(terminal_test, ids_count_up_and_only_started_sessions_take_one) {
  EXPECT_EQ(spawn(), fw::reply(json({{"id", 1}, {"shell", "/bin/sh"}})));
  EXPECT_EQ(spawn(), fw::reply(json({{"id", 2}, {"shell", "/bin/sh"}})));
  EXPECT_EQ(spawn("/velto-no-such-shell"),
            fw::reply(std::unexpected("No such file or directory (os error 2)")));
  EXPECT_EQ(spawn(std::string("/bin/sh\0x", 9)),
            fw::reply(std::unexpected("Invalid argument (os error 22)")));
  {
    // A working folder the child cannot enter fails in the child, and the failure still comes back.
    velto::test::environment_guard home({"HOME"});
    setenv("HOME", "/velto-no-such-home", 1);
    EXPECT_EQ(spawn(), fw::reply(std::unexpected("No such file or directory (os error 2)")));
  }
  EXPECT_EQ(spawn(), fw::reply(json({{"id", 3}, {"shell", "/bin/sh"}})));
}

TEST_F(terminal_test, the_last_id_is_never_given_twice) {
  (void)sessions_.table.with_lock(
      [](term::session_table& t) { t.last_id = std::numeric_limits<std::uint32_t>::max() - 1; });
  EXPECT_EQ(spawn(), fw::reply(json({{"id", 4294967295u}, {"shell", "/bin/sh"}})));
  EXPECT_EQ(spawn(), fw::reply(std::unexpected("no terminal ids left")));
  EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, 4294967295u), fw::reply(nullptr));
  (void)sessions_.table.with_lock([](term::session_table& t) { t.last_id = 0; });
}

TEST_F(terminal_test, the_session_gets_its_size_environment_and_line_ends) {
  struct size_case {
    std::optional<std::uint16_t> cols, rows;
    const char* shown;
  } cases[] = {{{}, {}, "30 100"}, {0, 0, "2 10"}, {9, 1, "2 10"}, {10, 9, "9 10"}, {132, 50, "50 132"}};
  for (const auto& c : cases) {
    std::uint32_t id = spawned({}, c.cols, c.rows);
    EXPECT_NE(run_in(id, "stty size").find(std::string("\r\n") + c.shown + "\r\n"), std::string::npos)
        << c.shown << " in " << output_of(id);
  }
  std::uint32_t id = spawned();
  EXPECT_EQ(term::pty_resize(terminal_panel, sessions_, id, 3, 1), fw::reply(nullptr));
  EXPECT_NE(run_in(id, "stty size").find("\r\n2 10\r\n"), std::string::npos);
  EXPECT_NE(run_in(id, "printf '%s|%s|%s\\n' \"$TERM_PROGRAM\" \"$TERM\" \"$COLORTERM\"")
                .find("\r\nVeltoTerminal|xterm-256color|truecolor\r\n"),
            std::string::npos);
  EXPECT_NE(run_in(id, "printf 'a\\nb\\n'").find("\r\na\r\nb\r\n"), std::string::npos);
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, id, ""), fw::reply(nullptr));
}

TEST_F(terminal_test, the_working_folder_is_the_one_asked_for_else_home_else_ours) {
  const fs::path folder = fs::path(home_) / "work";
  fs::create_directory(folder);
  std::ofstream(fs::path(home_) / "file") << "x";
  fs::create_directory_symlink(folder, fs::path(home_) / "link");
  struct cwd_case {
    std::optional<std::string> cwd;
    std::string expected;
  } cases[] = {
      {folder.string(), folder.string()},
      {(fs::path(home_) / "link").string(), folder.string()},  // the shell shows where the link leads
      {(fs::path(home_) / "file").string(), home_},
      {(fs::path(home_) / "missing").string(), home_},
      {folder.string() + std::string("\0x", 2), home_},
      {{}, home_},
  };
  for (const auto& c : cases) {
    std::uint32_t id = spawned(c.cwd);
    EXPECT_NE(run_in(id, "pwd").find("\r\n" + c.expected + "\r\n"), std::string::npos)
        << c.expected << " in " << output_of(id);
  }
  velto::test::environment_guard no_home({"HOME"});
  std::uint32_t id = spawned((fs::path(home_) / "missing").string());
  EXPECT_NE(run_in(id, "pwd").find("\r\n" + fs::current_path().string() + "\r\n"), std::string::npos)
      << output_of(id);
}

TEST_F(terminal_test, without_a_shell_it_is_shell_else_bash_as_a_login_shell) {
  EXPECT_EQ((*spawn(""))["shell"], "/bin/sh");
  velto::test::environment_guard no_shell({"SHELL"});
  auto answer = spawn(std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json({{"id", 2}, {"shell", "/bin/bash"}}));
  std::uint32_t id = (*answer)["id"];
  EXPECT_NE(run_in(id, "shopt -q login_shell && echo LOGIN$((1))").find("LOGIN1"), std::string::npos)
      << output_of(id);
}

TEST(login_argument, goes_by_the_plain_end_of_the_shell_text) {
  const std::pair<const char*, bool> cases[] = {
      {"/bin/bash", true}, {"/usr/bin/zsh", true}, {"/bin/rbash", true},  {"fish", true},
      {"/bin/sh", false},  {"/bin/dash", false},   {"/bin/bash5", false}, {"/usr/bin/fish ", false},
  };
  for (const auto& [shell, login] : cases)
    EXPECT_EQ(term::login_argument(shell), login ? std::optional<std::string>("-l") : std::nullopt) << shell;
}

TEST_F(terminal_test, a_session_stays_until_killed_and_ends_with_one_exit) {
  std::uint32_t ended = spawned();
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, ended, "exit\n"), fw::reply(nullptr));
  ASSERT_TRUE(wait_exit(ended)) << output_of(ended);
  // Still in the table: only a kill takes it out.
  EXPECT_EQ(term::pty_resize(terminal_panel, sessions_, ended, 80, 24), fw::reply(nullptr));
  EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, ended), fw::reply(nullptr));
  EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, ended), fw::reply(nullptr));
  EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, 999), fw::reply(nullptr));
  const fw::reply unknown = std::unexpected("no such terminal");
  EXPECT_EQ(term::pty_resize(terminal_panel, sessions_, ended, 80, 24), unknown);
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, ended, "x"), unknown);

  // A shell in the middle of a command goes with it; one that ignores hang-ups is killed.
  std::uint32_t running = spawned();
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, running, "sleep 600\n"), fw::reply(nullptr));
  std::uint32_t stubborn = spawned();
  run_in(stubborn, "trap '' HUP");
  for (std::uint32_t id : {running, stubborn}) {
    EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, id), fw::reply(nullptr));
    EXPECT_TRUE(wait_exit(id)) << output_of(id);
  }
  std::lock_guard lock(seen_->mutex);
  for (std::uint32_t id : {ended, running, stubborn}) {
    EXPECT_EQ(seen_->exits[id], 1) << id;
    EXPECT_FALSE(seen_->data_after_exit[id]) << id;
  }
}

// What this process holds that a session takes: threads and descriptors.
struct held_counts {
  std::size_t threads = 0, descriptors = 0;
  bool operator==(const held_counts&) const = default;
};

held_counts held_now() {
  const auto entries = [](const char* dir) {
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
  };
  return {entries("/proc/self/task"), entries("/proc/self/fd")};
}

// A program the shell started in a session of its own keeps the terminal open after the shell is
// gone, so the output never ends by itself: the kill must still end the session's reader and close
// every descriptor of the session.
TEST_F(terminal_test, a_killed_session_lets_go_of_all_it_held_though_a_program_keeps_its_terminal) {
  velto::test::reported_processes holders("sleep");
  const held_counts before = held_now();
  for (int round = 0; round < 20; ++round) {
    const std::uint32_t id = spawned();
    const std::string pid_file = fmt::format("{}/holder{}", home_, round);
    run_in(id, fmt::format("setsid sh -c 'echo $$ >{0}.part; mv {0}.part {0}; exec sleep 600' "
                           "</dev/tty >/dev/tty 2>&1 & true",
                           pid_file));
    ASSERT_TRUE(poll_until([&] { return fs::exists(pid_file); })) << output_of(id);
    holders.add(std::stoi(temp_tree_read(pid_file)));
    EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, id), fw::reply(nullptr));
  }
  const bool released = poll_until([&] { return held_now() == before; });
  const held_counts after = held_now();
  EXPECT_TRUE(released) << "threads " << before.threads << " -> " << after.threads << ", descriptors "
                        << before.descriptors << " -> " << after.descriptors;
  std::lock_guard lock(seen_->mutex);
  for (const auto& [id, exits] : seen_->exits) EXPECT_EQ(exits, 1) << id;
}

// A session's descriptors leaking into the next shell would keep its slave open, and its exit
// would never be seen while the other shell runs.
TEST_F(terminal_test, one_session_holds_nothing_of_another) {
  std::uint32_t first = spawned();
  std::uint32_t second = spawned();
  run_in(second, "true");
  const std::string first_tty = fs::read_symlink("/proc/" + std::to_string(child_of(first)) + "/fd/0");
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child_of(second)) + "/fd")) {
    std::error_code gone;
    const std::string target = fs::read_symlink(fd.path(), gone).string();
    EXPECT_NE(target, first_tty) << fd.path();
    EXPECT_NE(target, "/dev/ptmx") << fd.path();
  }
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, first, "exit\n"), fw::reply(nullptr));
  EXPECT_TRUE(wait_exit(first)) << output_of(first);
  EXPECT_EQ(exits_of(second), 0);
}

// Forks this process made, counted in the parent: each shell is started by one. A shell started only
// to be let go again would leave no other trace, as its terminal hangs it up before it could write any.
std::atomic<int> forks_made{0};
void count_fork() {
  ++forks_made;
}
int forks_so_far() {
  static const bool counting = pthread_atfork(nullptr, count_fork, nullptr) == 0;
  EXPECT_TRUE(counting);
  return forks_made;
}

TEST_F(terminal_test, sessions_past_the_cap_are_refused_before_a_shell_starts_and_take_no_id) {
  const int first = forks_so_far();
  for (std::size_t n = 1; n <= term::max_sessions; ++n) ASSERT_TRUE(spawn()) << n;
  EXPECT_EQ(forks_so_far(), first + static_cast<int>(term::max_sessions));
  EXPECT_EQ(spawn(), fw::reply(std::unexpected("too many terminal sessions")));
  EXPECT_EQ(forks_so_far(), first + static_cast<int>(term::max_sessions));
  EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, 5), fw::reply(nullptr));
  EXPECT_EQ(spawn(), fw::reply(json({{"id", term::max_sessions + 1}, {"shell", "/bin/sh"}})));
}

// GLib's default main context, run on a thread of the test's own as the app's main thread runs it.
struct running_main_loop {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread thread{[this] { g_main_loop_run(loop); }};
  ~running_main_loop() {
    // An idle quit, since a quit before the loop has begun to run would be lost.
    g_idle_add(
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
    thread.join();
    g_main_loop_unref(loop);
  }
};

TEST_F(terminal_test, input_the_shell_does_not_read_waits_in_order_and_blocks_nobody) {
  running_main_loop main_loop;
  std::string input;
  for (int line = 0; input.size() < (1 << 20); ++line) input += fmt::format("{:07}\n", line);
  const std::uint32_t id = spawned_holding_input(input.size());
  ASSERT_NE(id, 0u);
  const std::size_t half = input.size() / 2;
  // Far more than the terminal holds: both halves answer at once, and so does the table meanwhile. On a
  // thread, so that writes which wait for the shell fail the test rather than hang it.
  auto answers = std::async(std::launch::async, [&] {
    return std::vector<fw::reply>{term::pty_write(terminal_panel, sessions_, id, input.substr(0, half)),
                                  term::pty_write(terminal_panel, sessions_, id, input.substr(half)),
                                  term::pty_resize(terminal_panel, sessions_, id, 80, 24)};
  });
  if (answers.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "pty_write waits for the shell to read";
    let_the_shell_read();
    return;
  }
  EXPECT_EQ(answers.get(), std::vector<fw::reply>(3, nullptr));
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, id, std::string(term::max_queued_input, 'x')),
            fw::reply(std::unexpected("the terminal is not taking input")));
  std::uint32_t other = spawned();
  EXPECT_NE(run_in(other, "echo other$((3))").find("other3"), std::string::npos);

  let_the_shell_read();
  EXPECT_TRUE(wait_done(id)) << output_of(id).substr(0, 2000);
  EXPECT_TRUE(temp_tree_read(typed()) == input) << temp_tree_read(typed()).size();
}

// Once the shell has read what the terminal held, the terminal would take new input at once; it still
// goes behind what waits. The main loop runs only at the end, so until then nothing of the queue moves.
TEST_F(terminal_test, input_written_while_earlier_input_waits_goes_behind_it) {
  std::string early;
  for (int line = 0; early.size() < (256 << 10); ++line) early += fmt::format("{:07}\n", line);
  const std::string late = "late\n";
  const std::uint32_t id = spawned_holding_input(early.size() + late.size());
  ASSERT_NE(id, 0u);
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, id, early), fw::reply(nullptr));
  ASSERT_GT(queued_input_of(id), 0u) << "the terminal took all of it";
  let_the_shell_read();
  int writer = -1;
  (void)sessions_.table.with_lock([&](term::session_table& t) { writer = t.sessions.at(id).writer.get(); });
  pollfd room{writer, POLLOUT, 0};
  ASSERT_EQ(poll(&room, 1, 20'000), 1) << "the shell read nothing";

  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, id, late), fw::reply(nullptr));
  running_main_loop main_loop;
  EXPECT_TRUE(wait_done(id)) << output_of(id).substr(0, 2000);
  const std::string arrived = temp_tree_read(typed());
  EXPECT_TRUE(arrived == early + late)
      << "late input at " << arrived.find("late") << " of " << arrived.size();
}

TEST_F(terminal_test, a_broken_table_answers_busy) {
  try {
    (void)sessions_.table.with_lock([](term::session_table&) -> int { throw 1; });
  } catch (int) {
  }
  const fw::reply busy = std::unexpected("busy");
  EXPECT_EQ(spawn(), busy);
  EXPECT_EQ(term::pty_write(terminal_panel, sessions_, 1, "x"), busy);
  EXPECT_EQ(term::pty_resize(terminal_panel, sessions_, 1, 80, 24), busy);
  EXPECT_EQ(term::pty_kill(terminal_panel, sessions_, 1), busy);
}

TEST_F(terminal_test, another_panel_is_refused_before_anything_runs) {
  const fw::reply refused = std::unexpected(std::string(term::refusal));
  const std::string_view other = "https://a.velto.test/app/system-monitor";
  EXPECT_EQ(term::pty_spawn(other, sink(), sessions_, "/bin/sh", {}, {}, {}), refused);
  EXPECT_EQ(term::pty_write(other, sessions_, 1, "x"), refused);
  EXPECT_EQ(term::pty_resize(other, sessions_, 1, 80, 24), refused);
  EXPECT_EQ(term::pty_kill(other, sessions_, 1), refused);
  EXPECT_EQ(term::pty_shells(other), refused);
  (void)sessions_.table.with_lock([](term::session_table& t) { EXPECT_EQ(t.last_id, 0u); });
}

}  // namespace
