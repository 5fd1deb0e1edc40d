// What the whole running program costs: build/velto-system-monitor started as a user starts it, its
// window at 1920 x 1080, the processor time of the program and every process below it over 20 s after a
// 10 s warm-up, per view and paused, and with 1,000 extra sleeping processes. Beside each window a floor
// loop in this process reads every pid's stat and io once a second, so the ratios stand on a machine
// that others share. Memory: the PSS of the program's processes against a window of our own framework
// showing an empty local page, each measured alone.
//
// PSS divides each shared page among every process on the machine that maps it, so other web-engine
// programs running here lower and move it. Both figures are printed: the plain PSS the kernel reports
// now (`..._pss_plain_mb`), and the PSS the group would have if no process outside it mapped its pages
// (`..._pss_mb`: every present page of the group's page maps, each divided among the group's own
// mappings of it; needs root and Linux 6.7, else it is the plain PSS). The ratio to the blank page and
// the soak's growth use the latter. It counts whole what any other program shares too (the C library,
// the display server's buffers), so it is larger than a plain PSS taken with no other engine running.
//
// The view is chosen through the page's own storage, written by a short run of the shell in a child of
// this program, so the program itself runs unchanged.
//
//   app_cost_bench                 the measurement of `make bench`
//   app_cost_bench --only a,b      those cases alone (their figure names: details, paused, ...)
//   app_cost_bench --soak MINUTES  the long run of `make soak`
#include <brotli/encode.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.hpp"
#include "framework/app.hpp"
#include "tests/support/group_memory.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr auto warm_up = 10s;
constexpr auto span = 20s;
constexpr int extra_processes = 1000;
constexpr int window_width = 1920, window_height = 1080;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- processes and their times

struct stat_line {
  int ppid = 0;
  long long own = 0;       // utime + stime, in clock ticks
  long long children = 0;  // cutime + cstime: children it has reaped
};

std::optional<stat_line> read_stat(int pid) {
  std::string text = read_file(fmt::format("/proc/{}/stat", pid));
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  std::vector<long long> fields;  // from the state on; the state itself reads as 0
  std::string word;
  while (rest >> word && fields.size() < 16) {
    long long v = 0;
    std::from_chars(word.data(), word.data() + word.size(), v);
    fields.push_back(v);
  }
  if (fields.size() < 16) return std::nullopt;
  // After the state: ppid is field 4 of the line, utime 14 ... cstime 17.
  return stat_line{static_cast<int>(fields[1]), fields[11] + fields[12], fields[13] + fields[14]};
}

std::vector<int> all_pids() {
  std::vector<int> pids;
  DIR* dir = opendir("/proc");
  if (!dir) return pids;
  while (dirent* e = readdir(dir)) {
    int pid = 0;
    auto [end, ec] = std::from_chars(e->d_name, e->d_name + std::strlen(e->d_name), pid);
    if (ec == std::errc() && *end == '\0') pids.push_back(pid);
  }
  closedir(dir);
  return pids;
}

// `root` and every process below it, with their stat lines.
std::map<int, stat_line> tree_of(int root) {
  std::map<int, stat_line> all;
  for (int pid : all_pids())
    if (auto s = read_stat(pid)) all[pid] = *s;
  std::map<int, stat_line> tree;
  if (!all.count(root)) return tree;
  tree[root] = all[root];
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, s] : all)
      if (!tree.count(pid) && tree.count(s.ppid)) {
        tree[pid] = s;
        grew = true;
      }
  }
  return tree;
}

// Processor ticks the tree spent between two looks; a process new since the first counts whole, and the
// root's reaped children (the programs it ran) count too.
long long ticks_between(int root, const std::map<int, stat_line>& before,
                        const std::map<int, stat_line>& after) {
  long long sum = 0;
  for (const auto& [pid, s] : after) {
    auto was = before.find(pid);
    long long now = s.own + (pid == root ? s.children : 0);
    long long then = was == before.end() ? 0 : was->second.own + (pid == root ? was->second.children : 0);
    sum += std::max(0LL, now - then);
  }
  return sum;
}

struct memory_use {
  double pss = 0;    // MB, as the kernel divides shared pages now
  double alone = 0;  // MB, as if no process outside the tree mapped its pages; the plain PSS without root
  // Pages the processes wrote and no other process maps (their heaps): unlike PSS, and unlike clean
  // library pages that turn private when the last other mapper ends, it does not move when other
  // web-engine programs start or end, so it shows growth on a shared machine.
  double private_mb = 0;
  // The same per process, by the kernel's name for it: where growth is, when there is some.
  std::map<std::string, double> private_by_name;
};

memory_use memory_of(int root) {
  long long pss = 0, own = 0;
  std::vector<int> pids;
  std::map<std::string, double> by_name;
  for (const auto& [pid, s] : tree_of(root)) {
    pids.push_back(pid);
    std::string name = read_file(fmt::format("/proc/{}/comm", pid));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    std::istringstream rollup(read_file(fmt::format("/proc/{}/smaps_rollup", pid)));
    std::string line;
    while (std::getline(rollup, line)) {
      auto value = [&line] { return std::atoll(line.c_str() + line.find(':') + 1); };
      if (line.starts_with("Pss:")) pss += value();
      if (line.starts_with("Private_Dirty:")) {
        own += value();
        by_name[name] += static_cast<double>(value()) / 1024.0;
      }
    }
  }
  double plain = pss / 1024.0;
  return {plain, velto::test::group_alone_pss_mb(pids).value_or(plain), own / 1024.0, by_name};
}

// The mean of five samples a second apart.
memory_use mean_memory(int root) {
  memory_use mean;
  for (int i = 0; i < 5; ++i, std::this_thread::sleep_for(1s)) {
    memory_use now = memory_of(root);
    mean.pss += now.pss / 5;
    mean.alone += now.alone / 5;
    mean.private_mb += now.private_mb / 5;
  }
  return mean;
}

// Whether the page maps show frame numbers here, so that the group-alone figure can be taken.
bool frames_readable() {
  return velto::test::group_alone_pss_mb({getpid()}).has_value();
}

// Web-engine processes that are not this program's and not the tree given: they share the engine's
// pages, so the PSS figures are only comparable when none run.
int foreign_web_processes(int root) {
  auto mine = tree_of(root);
  int count = 0;
  for (int pid : all_pids()) {
    std::string comm = read_file(fmt::format("/proc/{}/comm", pid));
    if (comm.starts_with("WebKit") && !mine.count(pid)) ++count;
  }
  return count;
}

// ---- the floor: what reading the process table once a second costs at the least

void floor_pass(std::array<char, 4096>& buffer) {
  DIR* dir = opendir("/proc");
  if (!dir) return;
  int fd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    for (const char* file : {"stat", "io"}) {
      char path[300];
      std::snprintf(path, sizeof path, "%s/%s", e->d_name, file);
      int f = openat(fd, path, O_RDONLY | O_CLOEXEC);
      if (f < 0) continue;
      [[maybe_unused]] ssize_t n = read(f, buffer.data(), buffer.size());
      close(f);
    }
  }
  closedir(dir);
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

struct window_cost {
  double app_percent = 0;
  double program_percent = 0;  // the program's own process with the programs it ran, without the engine's
  double floor_percent = 0;
};

// The tree's processor share over `span`, with the floor loop running in the same seconds.
window_cost measure(int root) {
  double floor_seconds = 0;
  auto start = clock_type::now();
  auto before = tree_of(root);
  std::thread floor([&] {
    std::array<char, 4096> buffer{};
    double used = thread_cpu_seconds();
    for (auto next = start; next < start + span; next += 1s) {
      std::this_thread::sleep_until(next);
      floor_pass(buffer);
    }
    floor_seconds = thread_cpu_seconds() - used;
  });
  std::this_thread::sleep_until(start + span);
  auto after = tree_of(root);
  double wall = std::chrono::duration<double>(clock_type::now() - start).count();
  floor.join();
  auto alone = [root](const std::map<int, stat_line>& tree) {
    auto it = tree.find(root);
    return it == tree.end() ? std::map<int, stat_line>{} : std::map<int, stat_line>{*it};
  };
  double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double app_seconds = static_cast<double>(ticks_between(root, before, after)) / tick;
  double program_seconds = static_cast<double>(ticks_between(root, alone(before), alone(after))) / tick;
  return {100 * app_seconds / wall, 100 * program_seconds / wall, 100 * floor_seconds / wall};
}

// ---- children

std::string self_path() {
  std::array<char, 4096> path{};
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string program_path() {
  std::string self = self_path();
  // build/bench/app_cost_bench -> build/velto-system-monitor
  auto bench_dir = self.substr(0, self.rfind('/'));
  return bench_dir.substr(0, bench_dir.rfind('/')) + "/velto-system-monitor";
}

pid_t start(const std::vector<std::string>& args, const std::string& err_file) {
  pid_t pid = fork();
  if (pid == 0) {
    // The test session turns the toolkit's accessibility bridge off; a user's desktop loads it, and
    // with it the program costs a little more.
    unsetenv("NO_AT_BRIDGE");
    int out = open("/dev/null", O_WRONLY);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Ends our own child and waits until nothing below it is left, so the next measurement starts alone.
void stop(pid_t pid) {
  auto tree = tree_of(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  auto deadline = clock_type::now() + 10s;
  for (const auto& [child, s] : tree) {
    if (child == pid) continue;
    while (kill(child, 0) == 0 && clock_type::now() < deadline) std::this_thread::sleep_for(50ms);
  }
}

int run_to_end(const std::vector<std::string>& args, const std::string& err_file) {
  pid_t pid = start(args, err_file);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool wait_for_text(const std::string& file, const std::string& text, std::chrono::seconds limit) {
  auto deadline = clock_type::now() + limit;
  while (clock_type::now() < deadline) {
    if (read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The X window of process `pid` as wmctrl lists it ("0x01a00003  0 4711 host title") once it is its only
// one and not `besides` (the splash, which has the same title), or empty.
std::string window_of(pid_t pid, const std::string& besides = "", std::chrono::seconds limit = 10s) {
  auto deadline = clock_type::now() + limit;
  while (clock_type::now() < deadline) {
    std::istringstream lines(run_capture("wmctrl -lp 2>/dev/null"));
    std::vector<std::string> ids;
    std::string id, desk, rest;
    int owner = 0;
    while (lines >> id >> desk >> owner && std::getline(lines, rest))
      if (owner == pid) ids.push_back(id);
    if (ids.size() == 1 && ids[0] != besides) return ids[0];
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// Gives the window the measured size; the window manager may keep it a little smaller to fit its frame.
std::string size_window(pid_t pid, const std::string& splash = "") {
  std::string id = window_of(pid, splash);
  if (id.empty()) return "no window found";
  // What the window ends up as is read back below; the tool's own status adds nothing.
  if (std::system(fmt::format("wmctrl -i -r {} -e 0,0,0,{},{}", id, window_width, window_height).c_str())) {
  }
  std::this_thread::sleep_for(500ms);
  std::istringstream lines(run_capture("wmctrl -lG 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with(id)) {
      std::istringstream words(line);
      std::string w, desk, x, y, width, height;
      words >> w >> desk >> x >> y >> width >> height;
      return width + " x " + height;
    }
  return "size unknown";
}

std::vector<pid_t> start_sleepers(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void stop_sleepers(std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);  // our own children
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  pids.clear();
}

// ---- the modes run in children

// Writes page settings (name=text, stored as JSON text as the page stores them) through a short run of the
// shell, so the next start of the program opens with them.
int store_mode(const std::vector<std::string>& settings) {
  velto::test::run_options options;
  options.fresh_home = false;
  bool stored = false;
  velto::test::run_shell_in_process(options, [&](velto::test::shell_driver& shell) {
    // After its first refresh the page navigates once more and stores its view; ours must come later.
    if (!shell.wait_for("main", "return typeof S === 'object' && S !== null && S.lastAt > 0 && !S.busy"))
      return;
    std::this_thread::sleep_for(1s);
    std::string body;
    for (const auto& s : settings) {
      auto eq = s.find('=');
      body +=
          fmt::format("localStorage.setItem({}, {});", nlohmann::json("vl.sysmon." + s.substr(0, eq)).dump(),
                      nlohmann::json(nlohmann::json(s.substr(eq + 1)).dump()).dump());
    }
    stored = shell.eval("main", body + "return true").has_value();
  });
  return stored ? 0 : 1;
}

// A window of our own framework showing one line on an empty local page: the memory floor.
int blank_mode() {
  static const std::string page = "<!doctype html><meta charset=\"utf-8\"><title>blank</title><p>blank</p>";
  static std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(page.size()));
  std::size_t size = stream.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                        reinterpret_cast<const std::uint8_t*>(page.data()), &size, stream.data());
  stream.resize(size);
  static const std::array<velto::asset_entry, 1> entries = {{{"/blank.html", stream, page.size()}}};
  velto::asset_record record;
  record.table.entries = entries;
  auto context = velto::build_app_context(record);
  if (!context) return 1;
  // The same engine settings the program starts with.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  auto ran = fw::run_app(
      velto::framework_definition(std::move(*context)), [](fw::call&) { return false; },
      [](fw::app& app) -> std::expected<void, std::string> {
        fw::window_attributes blank;
        blank.label = "main";
        blank.page = fw::embedded_page{"blank.html"};
        blank.title = "blank";
        blank.inner_size = fw::logical_size{1280, 800};
        return app.build_window(blank);
      });
  return ran ? *ran : 1;
}

// ---- the measurement

struct run_case {
  std::string figure;  // app_cpu_<figure>_percent
  std::string page;
  std::string speed;
  int extra = 0;
};

struct session {
  std::string program = program_path();
  std::string self = self_path();
  std::string dir;

  bool store(const std::string& page, const std::string& speed) {
    return run_to_end({self, "--store", "page=" + page, "speed=" + speed}, dir + "/store.err") == 0;
  }

  // Starts the program and waits until its main window has taken over from the splash.
  pid_t open_program(std::string& size) {
    pid_t pid = start({program}, dir + "/program.err");
    std::string splash = window_of(pid, "", 20s);
    if (!wait_for_text(dir + "/program.err", "splash: closed after", 40s)) {
      fmt::print(stderr, "app_cost_bench: the program did not show its window:\n{}\n",
                 read_file(dir + "/program.err"));
      stop(pid);
      return -1;
    }
    size = size_window(pid, splash);
    return pid;
  }

  memory_use blank_memory() {
    pid_t pid = start({self, "--blank-page"}, dir + "/blank.err");
    size_window(pid);
    std::this_thread::sleep_for(warm_up);
    memory_use mean = mean_memory(pid);
    stop(pid);
    return mean;
  }
};

void print_ratio(const std::string& name, double value, double floor) {
  if (floor > 0) fmt::print("RATIO {} {:.2f}\n", name, value / floor);
}

int bench_mode(const std::string& only) {
  session s;
  char dir_template[] = "/tmp/velto-cost.XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  s.dir = dir_template;
  const std::vector<run_case> cases = {
      {"processes", "processes", "normal"},
      {"performance", "performance", "normal"},
      {"history", "history", "normal"},
      {"users", "users", "normal"},
      {"details", "details", "normal"},
      {"services", "services", "normal"},
      {"startup", "startup", "normal"},
      {"paused", "processes", "paused"},
      {"processes_1000_more", "processes", "normal", extra_processes},
      {"details_1000_more", "details", "normal", extra_processes},
  };
  std::optional<memory_use> app;
  int foreign = 0;
  for (const auto& c : cases) {
    if (!only.empty() && ("," + only + ",").find("," + c.figure + ",") == std::string::npos) continue;
    if (!s.store(c.page, c.speed)) {
      fmt::print(stderr, "app_cost_bench: could not store the view {}\n", c.page);
      return 1;
    }
    auto sleepers = start_sleepers(c.extra);
    std::string size;
    pid_t pid = s.open_program(size);
    if (pid < 0) return 1;
    std::this_thread::sleep_for(warm_up);
    window_cost cost = measure(pid);
    if (c.figure == "processes") {
      foreign = foreign_web_processes(pid);
      app = mean_memory(pid);
    }
    int processes = static_cast<int>(all_pids().size());
    stop(pid);
    stop_sleepers(sleepers);
    fmt::print(
        "app_cost_bench: {} ({}, window {}, {} processes): program and its web processes {:.2f} % "
        "(the program {:.2f} %), floor {:.2f} % of one core\n",
        c.figure, c.speed, size, processes, cost.app_percent, cost.program_percent, cost.floor_percent);
    fmt::print("FIGURE app_cpu_{}_percent {:.2f} %\n", c.figure, cost.app_percent);
    fmt::print("FIGURE floor_cpu_{}_percent {:.2f} %\n", c.figure, cost.floor_percent);
    print_ratio("app_cpu_" + c.figure + "_vs_floor", cost.app_percent, cost.floor_percent);
    std::fflush(stdout);
  }
  if (!app) return 0;  // the processes case did not run
  memory_use blank = s.blank_memory();
  fmt::print(
      "app_cost_bench: PSS {:.1f} MB as if alone ({:.1f} MB as divided now), blank page window {:.1f} MB "
      "({:.1f} MB); {} other web-engine processes seen running{}\n",
      app->alone, app->pss, blank.alone, blank.pss, foreign,
      frames_readable() ? "" : "; page frames not readable (not root): both figures are the plain PSS");
  fmt::print("FIGURE app_pss_mb {:.1f} MB\n", app->alone);
  fmt::print("FIGURE app_pss_plain_mb {:.1f} MB\n", app->pss);
  fmt::print("FIGURE app_private_dirty_mb {:.1f} MB\n", app->private_mb);
  fmt::print("FIGURE blank_page_pss_mb {:.1f} MB\n", blank.alone);
  fmt::print("FIGURE blank_page_pss_plain_mb {:.1f} MB\n", blank.pss);
  print_ratio("app_pss_vs_blank_page", app->alone, blank.alone);
  std::filesystem::remove_all(s.dir);
  return 0;
}

// Least-squares slope of (minute, MB) in MB per hour.
double slope_per_hour(const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return 0;
  double n = static_cast<double>(points.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : points) sx += x, sy += y, sxx += x * x, sxy += x * y;
  double d = n * sxx - sx * sx;
  return d == 0 ? 0 : 60 * (n * sxy - sx * sy) / d;
}

// The program at its fastest speed for `minutes`, the processes and performance views shown in turn
// every minute (keys sent to its window), its PSS taken every 10 s.
int soak_mode(int minutes) {
  session s;
  char dir_template[] = "/tmp/velto-soak.XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  s.dir = dir_template;
  memory_use blank = s.blank_memory();
  if (!s.store("processes", "high")) return 1;
  std::string size;
  pid_t pid = s.open_program(size);
  if (pid < 0) return 1;
  std::string window = window_of(pid, "");
  // Growth is judged from minute 10 on; a shorter run uses its second half.
  double from = minutes > 20 ? 10 : minutes / 2.0;
  std::vector<std::pair<double, double>> later, later_private;
  double top = 0, low = 0, first = 0, last = 0, top_plain = 0;
  auto begin = clock_type::now();
  for (int i = 0; i <= minutes * 6; ++i) {
    std::this_thread::sleep_until(begin + i * 10s);
    double minute = i / 6.0;
    if (i > 0 && i % 6 == 0 &&
        std::system(fmt::format("xdotool windowactivate --sync {} key {} >/dev/null 2>&1", window,
                                (i / 6) % 2 ? "ctrl+Tab" : "ctrl+shift+Tab")
                        .c_str())) {
      // a missed key press only leaves the view as it was
    }
    memory_use now = memory_of(pid);
    last = now.alone;
    if (i == 0) first = low = last;
    top = std::max(top, last);
    low = std::min(low, last);
    top_plain = std::max(top_plain, now.pss);
    if (minute >= from) {
      later.emplace_back(minute, last);
      later_private.emplace_back(minute, now.private_mb);
    }
    std::string each;
    for (const auto& [name, mb] : now.private_by_name) each += fmt::format(", {} {:.1f}", name, mb);
    fmt::print(
        "soak: minute {:.1f}: PSS {:.1f} MB as if alone ({:.1f} MB as divided now), private dirty {:.1f} "
        "MB{}\n",
        minute, last, now.pss, now.private_mb, each);
    std::fflush(stdout);
  }
  stop(pid);
  fmt::print(
      "app_cost_bench: soak of {} min (window {}): PSS as if alone {:.1f} MB at start, {:.1f} MB at the "
      "end, {:.1f} to {:.1f} MB ({:.1f} MB at most as divided now); blank page window {:.1f} MB "
      "({:.1f} MB)\n",
      minutes, size, first, last, low, top, top_plain, blank.alone, blank.pss);
  fmt::print("FIGURE soak_pss_growth_mb_per_hour {:.2f} MB\n", slope_per_hour(later));
  fmt::print("FIGURE soak_private_dirty_growth_mb_per_hour {:.2f} MB\n", slope_per_hour(later_private));
  fmt::print("FIGURE soak_pss_mb {:.1f} MB\n", top);
  fmt::print("FIGURE soak_pss_plain_mb {:.1f} MB\n", top_plain);
  print_ratio("soak_pss_vs_blank_page", top, blank.alone);
  std::filesystem::remove_all(s.dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--store") return store_mode({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "--blank-page") return blank_mode();
  if (!std::getenv("DISPLAY")) {
    fmt::print(stderr,
               "app_cost_bench: needs a display (make bench runs it inside scripts/desktop-session)\n");
    return 1;
  }
  if (args.size() == 2 && args[0] == "--soak") return soak_mode(std::max(1, std::atoi(args[1].c_str())));
  return bench_mode(args.size() == 2 && args[0] == "--only" ? args[1] : "");
}
