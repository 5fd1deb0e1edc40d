// Cost of one process list, reply text included, against a floor that only lists /proc and opens,
// reads and closes each pid's stat and io once: on this machine, and on a generated 1,000-process tree
// on tmpfs, which leaves out the kernel's cost of making the files and so shows our own. Also counts the
// heap allocations of a refresh in which no process changed. Prints FIGURE and RATIO lines.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/recording_reporter.hpp"
#include "config/panel.hpp"
#include "src/system_monitor/commands.hpp"

// Every allocation of the process, from C and C++ alike, passes through here.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {
std::atomic<std::uint64_t> allocations{0};
}

extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* old, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(old, size);
}

namespace {

namespace fs = std::filesystem;
namespace sm = velto::system_monitor;

constexpr int fixture_processes = 1000;

// A machine of 1,000 processes under a private folder on tmpfs, removed at the end.
struct fixture_tree {
  fs::path root;

  fixture_tree() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "velto-processes-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    write("proc/stat", "cpu 0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0\ncpu1 0 0 0 0 0 0 0 0\nbtime 1700000000\n");
    write("etc/passwd", "root:x:0:0::/root:/bin/sh\nava:x:1000:1000::/home/ava:/bin/sh\n");
    for (int pid = 1000; pid < 1000 + fixture_processes; ++pid) {
      const std::string dir = fmt::format("proc/{}", pid);
      write(dir + "/stat",
            fmt::format("{} (worker-{}) S 1 {} {} 0 -1 4194304 100 0 0 0 {} {} 0 0 20 0 1 0 {} "
                        "170000000 2500 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0\n",
                        pid, pid, pid, pid, pid % 97, pid % 13, 5000 + pid));
      write(dir + "/io",
            fmt::format("rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: {}\nwrite_bytes: {}\n"
                        "cancelled_write_bytes: 0\n",
                        pid * 4096, pid * 512));
      write(dir + "/status", fmt::format("Name:\tworker-{}\nUid:\t1000\t1000\t1000\t1000\n", pid));
      write(dir + "/cmdline", fmt::format("/usr/lib/velto/worker-{}", pid) + std::string("\0--queue\0", 9) +
                                  std::to_string(pid) + '\0');
      fs::create_symlink(fmt::format("/usr/lib/velto/worker-{}", pid), root / dir / "exe");
    }
  }
  ~fixture_tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << content;
  }
};

fixture_tree& fixture() {
  static fixture_tree tree;
  return tree;
}

sm::reader_config config_of(const fs::path& root) {
  sm::reader_config c;
  c.root = root.string();
  c.calls.kill = [](pid_t, int) { return -1; };  // nothing here sends signals
  return c;
}

void list_and_dump(benchmark::State& state, sm::monitor_state& monitor) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = sm::sysmon_processes(velto::compiled_panel_url, monitor);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    std::string text = reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void processes_live(benchmark::State& state) {
  sm::monitor_state monitor = sm::make_monitor_state(config_of("/"));
  list_and_dump(state, monitor);
}

void processes_fixture(benchmark::State& state) {
  sm::monitor_state monitor = sm::make_monitor_state(config_of(fixture().root));
  list_and_dump(state, monitor);
}

// The least any reader must do: list the pids and read each one's stat and io once.
void floor_of(benchmark::State& state, const fs::path& root) {
  int proc = open((root / "proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fdopendir(dup(proc));
  std::vector<char> buffer(16 * 1024);
  char path[32];
  std::size_t pids = 0;
  for (auto _ : state) {
    rewinddir(listing);
    pids = 0;
    while (dirent* e = readdir(listing)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      ++pids;
      const std::size_t digits = std::strlen(e->d_name);
      if (digits > 10) continue;
      std::memcpy(path, e->d_name, digits);
      for (const char* file : {"/stat", "/io"}) {
        std::memcpy(path + digits, file, std::strlen(file) + 1);
        int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
        close(fd);
      }
    }
    benchmark::ClobberMemory();
  }
  closedir(listing);
  close(proc);
  state.counters["processes"] = static_cast<double>(pids);
}

void floor_live(benchmark::State& state) {
  floor_of(state, "/");
}

void floor_fixture(benchmark::State& state) {
  floor_of(state, fixture().root);
}

// Allocations of one refresh of the fixture tree after the two of creation, per process; no process
// changed in between.
double allocations_per_unchanged_process() {
  sm::monitor_state monitor = sm::make_monitor_state(config_of(fixture().root));
  return monitor.record
      .with_lock([](sm::monitor_record& m) {
        const std::uint64_t before = allocations.load();
        m.system.refresh_processes();
        const std::uint64_t made = allocations.load() - before;
        return static_cast<double>(made) / static_cast<double>(m.system.processes().size());
      })
      .value_or(-1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("sysmon_processes", processes_live)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("sysmon_processes_floor", floor_live)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("sysmon_processes_fixture", processes_fixture)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("sysmon_processes_fixture_floor", floor_fixture)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velto::bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto ratio = [&](const char* name, const char* measured, const char* floor) {
    const double m = reporter.seconds(measured), f = reporter.seconds(floor);
    if (m >= 0) fmt::print("FIGURE {} {:.1f} us\n", measured, m * 1e6);
    if (f >= 0) fmt::print("FIGURE {} {:.1f} us\n", floor, f * 1e6);
    if (m >= 0 && f > 0) fmt::print("RATIO {} {:.2f}\n", name, m / f);
  };
  ratio("sysmon_processes_vs_floor", "sysmon_processes", "sysmon_processes_floor");
  ratio("sysmon_processes_fixture_vs_floor", "sysmon_processes_fixture", "sysmon_processes_fixture_floor");
  fmt::print("FIGURE allocations_per_unchanged_process {:.3f} count\n", allocations_per_unchanged_process());
}
