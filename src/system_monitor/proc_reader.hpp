// Our reader of /proc and /sys: plain records, no JSON. Every Linux path is formed under `root`, so tests
// run it on fixture trees; the few system calls it makes go through a replaceable table.
// A reader is used by one thread at a time (monitor_state's lock sees to that).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/common/dir_handle.hpp"
#include "src/common/unique_fd.hpp"

namespace velto::system_monitor {

struct os_calls {
  std::function<int(const char*, struct statvfs*)> statvfs = [](const char* p, struct statvfs* s) {
    return ::statvfs(p, s);
  };
  std::function<int(struct utsname*)> uname = [](struct utsname* u) { return ::uname(u); };
  std::function<int(char*, std::size_t)> gethostname = [](char* b, std::size_t n) {
    return ::gethostname(b, n);
  };
  std::function<int(clockid_t, timespec*)> clock_gettime = [](clockid_t c, timespec* t) {
    return ::clock_gettime(c, t);
  };
  // A descriptor naming the process itself, so that a signal sent through it never reaches a later
  // process given the same pid; -1 with errno when there is none (ENOSYS: the kernel has no pidfds).
  std::function<int(pid_t)> pidfd_open = [](pid_t p) {
    return static_cast<int>(::syscall(SYS_pidfd_open, p, 0));
  };
  std::function<int(int, int)> pidfd_send_signal = [](int fd, int s) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, s, nullptr, 0));
  };
  // By pid, on kernels without pidfds only.
  std::function<int(pid_t, int)> kill = [](pid_t p, int s) { return ::kill(p, s); };
  std::function<pid_t()> getpid = [] { return ::getpid(); };
};

struct reader_config {
  std::string root = "/";
  os_calls calls;
};

struct processor {
  int id = 0;       // N of cpuN
  float usage = 0;  // per cent since the previous processor refresh
  std::uint64_t mhz = 0;
  std::string brand;                  // raw bytes
  std::uint64_t busy = 0, total = 0;  // ticks at the latest refresh
};

struct memory_figures {
  std::uint64_t total = 0, available = 0, swap_total = 0, swap_free = 0;  // bytes
};

struct counter {
  std::uint64_t latest = 0, before = 0;
  // Never negative: a counter that went down (a reset, or a failed reading) gives 0.
  std::uint64_t delta() const { return latest >= before ? latest - before : 0; }
};

// One entry per process (thread-group leader): /proc lists no other thread ids, so none enter the table.
struct process_entry {
  pid_t pid = 0;
  std::optional<pid_t> ppid;  // none for 0: no parent
  std::string comm;           // raw bytes
  char state = '?';
  bool kernel_thread = false;
  std::uint64_t start_ticks = 0;  // tells a reused pid from the process it replaced
  std::uint64_t cpu_ticks = 0;    // utime + stime
  float cpu_usage = 0;            // per cent of one processor since the previous refresh
  std::uint64_t vsize = 0;        // bytes
  std::int64_t rss_pages = 0;
  counter read_bytes, written_bytes;  // storage, cumulative; both values equal until a second reading
  bool io_known = false;

  // Read when the process is first seen and again after an exec (a new short name); until known, at
  // every refresh. Kernel threads have no executable and no arguments.
  std::optional<std::string> exe;  // raw bytes
  std::vector<std::string> args;   // raw bytes
  std::optional<uid_t> uid;        // real user id

  std::uint64_t seen = 0;  // generation of the scan that last saw it

  // stat and io, kept open on a real /proc and read again from their start at every refresh: opening
  // and closing them costs more than the reads. Such a descriptor follows its process: once that
  // process is gone its reads fail, even when its pid has been given to another.
  unique_fd stat_file, io_file;
};

// User id to account name, the first line of a user id winning.
using account_map = std::unordered_map<uid_t, std::string>;

struct os_release {
  std::optional<std::string> name, version;  // NAME and VERSION_ID, unquoted, raw bytes
};

struct interface_counters {
  std::string name;  // raw bytes
  counter rx_bytes, tx_bytes, rx_packets, tx_packets, rx_errors, tx_errors;
};

// In /proc/net/dev order; fixed at creation, only the counters move.
using interface_table = std::vector<interface_counters>;

enum class disk_kind { hdd, ssd, unknown };

struct disk {
  std::string device, mount, fs;  // raw bytes, mount escapes decoded
  disk_kind kind = disk_kind::unknown;
  int kind_number = -1;  // the rotational value read; -1 when it could not be read
  std::uint64_t total = 0, available = 0;
  bool removable = false;  // attached through USB
};

using disk_list = std::vector<disk>;

struct sensor {
  std::string label;  // raw bytes
  std::optional<float> celsius, critical;
};

class proc_reader {
 public:
  explicit proc_reader(reader_config config);

  void refresh_processors();
  void refresh_memory();
  void refresh_processes();
  void refresh_all() {
    refresh_memory();
    refresh_processors();
    refresh_processes();
  }

  const std::vector<processor>& processors() const { return processors_; }
  float overall_usage() const { return overall_usage_; }
  std::optional<std::uint64_t> physical_cores() const { return physical_cores_; }
  const memory_figures& memory() const { return memory_; }
  const std::unordered_map<pid_t, process_entry>& processes() const { return processes_; }
  // The start time in ticks of the process as /proc shows it now; none when it is gone.
  std::optional<std::uint64_t> read_start_ticks(pid_t pid);
  std::uint64_t boot_time() const { return boot_time_; }      // from the latest processor refresh
  std::uint64_t clock_ticks() const { return clock_ticks_; }  // per second, for start_ticks and cpu_ticks
  std::uint64_t page_size() const { return page_size_; }

  // /etc/passwd, read anew; empty when it cannot be read or is not UTF-8 text.
  account_map read_accounts();

  // Each reads anew.
  std::optional<std::array<double, 3>> load_averages();
  os_release release();
  std::optional<std::string> kernel_release();
  std::optional<std::string> machine();
  std::optional<std::string> host_name();  // cut at its first zero byte
  std::uint64_t uptime();
  timespec monotonic_now();
  timespec wall_now();

  interface_table read_interfaces();
  void refresh_interfaces(interface_table& table);
  bool has_device_link(std::string_view interface_name);

  disk_list read_disks();
  void refresh_available(disk_list& disks);

  std::vector<sensor> read_sensors();

  const os_calls& calls() const { return config_.calls; }

 private:
  // The whole file in the reused buffer, valid until the next read; none when it cannot be read.
  std::optional<std::string_view> read_file(int dir, const char* path);
  // Same, for the per-process files that the kernel hands out whole in one read.
  std::optional<std::string_view> read_record(int dir, const char* path);
  // A per-process file through its kept descriptor; one that fails is replaced by a new open of `path`,
  // kept while the descriptor budget allows.
  std::optional<std::string_view> read_kept(unique_fd& kept, const char* path);
  void close_kept(process_entry& e);
  // The steps of a process refresh: the listing, each listed process, and the table's unseen entries.
  bool rewind_process_listing();
  void refresh_process(pid_t pid, std::string_view digits, double elapsed);
  void restart_entry(process_entry& e);
  void evict_unseen_processes();
  void read_process_io(process_entry& e, char* path, std::size_t pid_digits);
  void read_process_identity(process_entry& e, char* path, std::size_t pid_digits);
  void read_static_processor_facts();
  void refresh_boot_time();
  void read_frequencies();
  std::string under_root(std::string_view absolute) const;

  reader_config config_;
  unique_fd root_fd_;
  unique_fd proc_fd_;
  std::vector<char> buffer_;

  std::vector<processor> processors_;
  std::uint64_t overall_busy_ = 0, overall_total_ = 0;
  float overall_usage_ = 0;
  std::optional<bool> has_cpufreq_;  // decided at the first processor refresh
  std::unordered_map<int, std::string> brands_;
  std::optional<std::uint64_t> physical_cores_;
  std::uint64_t boot_time_ = 0;
  memory_figures memory_;
  std::unordered_map<pid_t, process_entry> processes_;
  std::uint64_t generation_ = 0;
  // Kept open and rewound: a new listing per refresh would allocate its buffer every time.
  dir_handle proc_listing_;
  std::optional<timespec> last_process_refresh_;  // monotonic
  // Only /proc itself ties a descriptor to a process; a fixture tree's files are opened for each read.
  bool keep_process_files_ = false;
  std::size_t kept_files_ = 0, kept_files_budget_ = 0;  // half of the open-file limit for the rest
  std::uint64_t clock_ticks_ = 100, page_size_ = 4096;
};

// Pure helper, shared with the tests: the account list of a passwd text.
account_map parse_accounts(std::string_view passwd);

// Pure helpers, shared with the tests.
std::string decode_mount_field(std::string_view field);  // the \040-style octal escapes
bool is_listed_disk(std::string_view device, std::string_view fs);
std::string sensor_label(std::string_view device_name, const std::optional<std::string>& label,
                         const std::optional<std::string>& model, int number);

}  // namespace velto::system_monitor
