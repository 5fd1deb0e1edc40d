// Cost of one snapshot on this machine, reply text included, against a floor that only opens, reads
// and closes the same files once. Prints FIGURE and RATIO lines.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/recording_reporter.hpp"
#include "config/panel.hpp"
#include "src/system_monitor/commands.hpp"

namespace {

namespace sm = velto::system_monitor;

// Only a probe: a path that passes can still fail to open later, which the floor loop allows for.
bool readable(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

// The files a snapshot reads on this machine, found the way the reader finds them.
std::vector<std::string> snapshot_files() {
  std::vector<std::string> files = {"/proc/stat", "/proc/meminfo", "/proc/net/dev", "/proc/loadavg",
                                    "/proc/uptime"};
  files.push_back(readable("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release");
  // One frequency file per online processor: 8 give cpu0 to cpu7. If the count fails with -1, the
  // loop adds nothing.
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // cpu0 decides for all processors; without its file, /proc/cpuinfo is the one source of the
  // clock speeds.
  if (readable("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq")) {
    for (long i = 0; i < cpus; ++i)
      files.push_back(fmt::format("/sys/devices/system/cpu/cpu{}/cpufreq/scaling_cur_freq", i));
  } else {
    files.push_back("/proc/cpuinfo");
  }
  // A machine without this folder simply gets a list without sensor files.
  if (DIR* hwmon = opendir("/sys/class/hwmon")) {
    while (dirent* e = readdir(hwmon)) {
      // Passes over "." and ".." as well; substr from position 0 accepts names shorter than five
      // characters.
      if (std::string_view(e->d_name).substr(0, 5) != "hwmon") continue;
      const std::string dir = fmt::format("/sys/class/hwmon/{}/", e->d_name);
      for (const char* f : {"name", "device/model"})
        if (readable(dir + f)) files.push_back(dir + f);
      // Each number from 1 to 63 is probed on its own, so a gap such as temp1, temp3 does not end
      // the search.
      for (int n = 1; n < 64; ++n)
        for (const char* suffix : {"_input", "_label", "_crit"})
          if (readable(fmt::format("{}temp{}{}", dir, n, suffix)))
            files.push_back(fmt::format("{}temp{}{}", dir, n, suffix));
    }
    closedir(hwmon);
  }
  return files;
}

void snapshot(benchmark::State& state) {
  // Made once outside the loop, so its creation is not timed and successive snapshots share the
  // same state.
  sm::monitor_state monitor = sm::make_monitor_state();
  for (auto _ : state) {
    auto reply = sm::sysmon_snapshot(velto::compiled_panel_url, monitor);
    if (!reply) {
      // Marks the run as failed, and recording_reporter keeps no time for a failed run. The loop
      // still has to be left by hand.
      state.SkipWithError(reply.error().c_str());
      break;
    }
    // Turning the reply into text is inside the loop because it is part of the cost being
    // measured.
    std::string text = reply->dump();
    benchmark::DoNotOptimize(text.data());
  }
}

void floor(benchmark::State& state) {
  // Collected before the loop, so the many probes for sensor files do not count towards the floor.
  const std::vector<std::string> files = snapshot_files();
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    for (const std::string& path : files) {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // A file that cannot be opened is passed over, though it stays in the "files" counter, which
      // reports the length of the list.
      if (fd < 0) continue;
      // Reads on until 0 at the end of the file or -1 on an error; files longer than the 64 KiB
      // buffer take several rounds.
      while (read(fd, buffer.data(), buffer.size()) > 0) {
      }
      close(fd);
    }
    benchmark::ClobberMemory();
  }
  state.counters["files"] = static_cast<double>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("sysmon_snapshot", snapshot)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("sysmon_snapshot_floor", floor)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the library's own flags, so whatever is left is a mistyped
  // argument and stops the run before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velto::bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double snapshot_s = reporter.seconds("sysmon_snapshot"),
               floor_s = reporter.seconds("sysmon_snapshot_floor");
  if (snapshot_s >= 0) fmt::print("FIGURE sysmon_snapshot {:.1f} us\n", snapshot_s * 1e6);
  if (floor_s >= 0) fmt::print("FIGURE sysmon_snapshot_floor {:.1f} us\n", floor_s * 1e6);
  // Needs both times and a floor above zero to divide by; 300 us against 100 us prints 3.00.
  if (snapshot_s >= 0 && floor_s > 0)
    fmt::print("RATIO sysmon_snapshot_vs_floor {:.2f}\n", snapshot_s / floor_s);
}
