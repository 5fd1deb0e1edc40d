// One /proc or /sys file of a fixture machine replaced by the input, then read the way the monitor
// reads it (twice where a second reading computes rates). Statistics of file systems are made up, so
// nothing outside the copy is asked.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "src/system_monitor/proc_reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace sm = velto::system_monitor;

namespace {

struct file_kind {
  std::string_view name;
  std::vector<const char*> files;  // under the fixture root, each given the whole input
  void (*read)(sm::proc_reader&);
};

const file_kind kinds[] = {
    {"stat", {"proc/stat"}, [](sm::proc_reader& r) { r.refresh_processors(), r.refresh_processors(); }},
    {"cpuinfo", {"proc/cpuinfo"}, [](sm::proc_reader& r) { r.refresh_processors(); }},
    {"pid_stat", {"proc/100/stat"}, [](sm::proc_reader& r) { r.refresh_processes(), r.refresh_processes(); }},
    {"pid_status", {"proc/100/status"}, [](sm::proc_reader& r) { r.refresh_processes(); }},
    {"pid_io", {"proc/100/io"}, [](sm::proc_reader& r) { r.refresh_processes(), r.refresh_processes(); }},
    {"meminfo", {"proc/meminfo"}, [](sm::proc_reader& r) { r.refresh_memory(); }},
    {"mounts",
     {"proc/self/mounts"},
     [](sm::proc_reader& r) {
       auto disks = r.read_disks();
       r.refresh_available(disks);
     }},
    {"net_dev",
     {"proc/net/dev"},
     [](sm::proc_reader& r) {
       auto table = r.read_interfaces();
       r.refresh_interfaces(table);
     }},
    {"os_release", {"etc/os-release"}, [](sm::proc_reader& r) { (void)r.release(); }},
    {"thermal",
     {"sys/class/hwmon/hwmon0/name", "sys/class/hwmon/hwmon0/temp1_input",
      "sys/class/hwmon/hwmon0/temp1_label", "sys/class/hwmon/hwmon0/temp1_crit"},
     [](sm::proc_reader& r) { (void)r.read_sensors(); }},
    {"loadavg_uptime",
     {"proc/loadavg", "proc/uptime"},
     [](sm::proc_reader& r) { (void)r.load_averages(), (void)r.uptime(); }},
    {"passwd", {"etc/passwd"}, [](sm::proc_reader& r) { (void)r.read_accounts(); }},
};

const file_kind& chosen() {
  for (const auto& kind : kinds)
    if (kind.name == VELTO_FUZZ_FILE) return kind;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const file_kind& kind = chosen();
  const auto& root = velto::fuzz::scratch_tree("machine");
  for (const char* file : kind.files) velto::fuzz::write_file(root / file, velto::fuzz::as_text(data, size));

  sm::reader_config config;
  config.root = root.string();
  config.calls.statvfs = [](const char*, struct statvfs* s) {
    *s = {};
    s->f_frsize = 4096, s->f_blocks = 1000, s->f_bavail = 500;
    return 0;
  };
  config.calls.kill = [](pid_t, int) { return -1; };
  sm::proc_reader reader(config);
  kind.read(reader);
  return 0;
}
