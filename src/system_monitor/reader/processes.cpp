// proc_reader's process table: one entry per process, with its figures since the previous refresh.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>

#include <cstring>
#include <limits>

#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

constexpr int kernel_thread_flag = 0x00200000;  // PF_KTHREAD

// Seconds from `before` to `now`; 0 when the clock did not move forward.
double interval_between(const timespec& before, const timespec& now) {
  const double elapsed = static_cast<double>(now.tv_sec - before.tv_sec) +
                         static_cast<double>(now.tv_nsec - before.tv_nsec) / 1e9;
  return elapsed > 0 ? elapsed : 0;
}

// The value of "key: N" in a text of such lines.
std::optional<std::uint64_t> keyed_number(std::string_view text, std::string_view key) {
  for (std::string_view rest = text; !rest.empty();) {
    std::string_view line = next_line(rest);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    return number<std::uint64_t>(next_field(line));
  }
  return std::nullopt;
}

// A storage counter after a new reading; an unreadable one stands still rather than drop to 0 and
// count the whole history as new bytes at the next good reading.
void step(counter& c, std::optional<std::uint64_t> value, bool known) {
  c.before = known && value ? c.latest : value.value_or(c.latest);
  if (value) c.latest = *value;
}

}  // namespace

void proc_reader::read_process_io(process_entry& e, char* path, std::size_t pid_digits) {
  std::memcpy(path + pid_digits, "/io", 4);
  auto text = read_kept(e.io_file, path);
  std::optional<std::uint64_t> read, written;
  if (text) {
    read = keyed_number(*text, "read_bytes:");
    written = keyed_number(*text, "write_bytes:");
  }
  step(e.read_bytes, read, e.io_known);
  step(e.written_bytes, written, e.io_known);
  e.io_known = e.io_known || (read && written);
}

void proc_reader::read_process_identity(process_entry& e, char* path, std::size_t pid_digits) {
  if (!e.uid) {
    std::memcpy(path + pid_digits, "/status", 8);
    if (auto text = read_file(proc_fd_.get(), path)) {
      // "Uid:" real, effective, saved, file-system.
      if (auto uid = keyed_number(*text, "Uid:"); uid && *uid <= std::numeric_limits<uid_t>::max())
        e.uid = static_cast<uid_t>(*uid);
    }
  }
  if (e.kernel_thread) return;
  if (e.args.empty()) {
    std::memcpy(path + pid_digits, "/cmdline", 9);
    if (auto text = read_file(proc_fd_.get(), path); text && !text->empty()) {
      std::string_view rest = *text;
      if (rest.back() == '\0') rest.remove_suffix(1);  // the terminator, not an empty last argument
      for (;;) {
        std::size_t end = rest.find('\0');
        e.args.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
  }
  if (!e.exe) {
    std::memcpy(path + pid_digits, "/exe", 5);
    char link[PATH_MAX];
    ssize_t n = readlinkat(proc_fd_.get(), path, link, sizeof link);
    if (n > 0) e.exe.emplace(link, static_cast<std::size_t>(n));
  }
}

namespace {

// What the table takes from a process's stat record.
struct stat_record {
  std::string_view comm;
  char state = '?';
  pid_t parent = 0;
  std::uint64_t flags = 0, cpu_ticks = 0, start_ticks = 0, vsize = 0;
  std::int64_t rss_pages = 0;
};

std::optional<stat_record> parse_stat(std::string_view text) {
  // The name may hold blanks and ")": it ends at the last ")".
  std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  std::string_view fields[22];  // state (field 3) to rss (field 24)
  for (std::string_view& f : fields) f = next_field(rest);
  auto u64_at = [&](int field) { return number<std::uint64_t>(fields[field - 3]).value_or(0); };
  return stat_record{
      .comm = text.substr(open + 1, close - open - 1),
      .state = fields[0].empty() ? '?' : fields[0][0],
      .parent = number<pid_t>(fields[1]).value_or(0),
      .flags = u64_at(9),
      .cpu_ticks = u64_at(14) + u64_at(15),
      .start_ticks = u64_at(22),
      .vsize = u64_at(23),
      .rss_pages = number<std::int64_t>(fields[21]).value_or(0),
  };
}

// Per cent of one processor: `spent` ticks over `elapsed` seconds; 0 before there is an interval.
float processor_share(std::uint64_t spent, std::uint64_t clock_ticks, double elapsed) {
  return elapsed > 0 ? static_cast<float>(100.0 * static_cast<double>(spent) /
                                          static_cast<double>(clock_ticks) / elapsed)
                     : 0.0f;
}

// The figures of a new stat reading; the entry's earlier ones are still there to compare with.
void take_stat(process_entry& e, pid_t pid, const stat_record& stat) {
  e.kernel_thread = (stat.flags & kernel_thread_flag) != 0;
  if (e.comm != stat.comm) {
    // A new short name means an exec: what was read of the old program no longer holds. Kernel
    // workers rename themselves as they take up work, but never exec.
    if (!e.kernel_thread) {
      e.exe.reset();
      e.args.clear();
      e.uid.reset();
    }
    e.comm.assign(stat.comm);
  }
  e.pid = pid;
  e.state = stat.state;
  e.ppid = stat.parent > 0 ? std::optional<pid_t>(stat.parent) : std::nullopt;
  e.cpu_ticks = stat.cpu_ticks;
  e.start_ticks = stat.start_ticks;
  e.vsize = stat.vsize;
  e.rss_pages = stat.rss_pages;
}

}  // namespace

bool proc_reader::rewind_process_listing() {
  if (proc_fd_.get() >= 0 && !proc_listing_) {
    proc_listing_ = dir_handle(unique_fd(openat(proc_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  } else if (proc_listing_) {
    proc_listing_.rewind();
  }
  return static_cast<bool>(proc_listing_);
}

// A new process, or a reused pid: only the descriptor just read from belongs to this process.
void proc_reader::restart_entry(process_entry& e) {
  unique_fd stat_file = std::move(e.stat_file);
  close_kept(e);
  e = process_entry{};
  e.stat_file = std::move(stat_file);  // still counted among the kept
}

void proc_reader::refresh_process(pid_t pid, std::string_view digits, double elapsed) {
  char path[32];
  std::memcpy(path, digits.data(), digits.size());  // at most 10 digits
  std::memcpy(path + digits.size(), "/stat", 6);
  process_entry& e = processes_[pid];
  auto text = read_kept(e.stat_file, path);
  if (!text) return;  // gone between the listing and the read: evicted with the unseen
  auto stat = parse_stat(*text);
  if (!stat) return;
  const bool fresh = e.seen == 0 || e.start_ticks != stat->start_ticks;
  if (fresh) restart_entry(e);
  const std::uint64_t spent = !fresh && stat->cpu_ticks > e.cpu_ticks ? stat->cpu_ticks - e.cpu_ticks : 0;
  e.cpu_usage = processor_share(spent, clock_ticks_, elapsed);
  take_stat(e, pid, *stat);
  e.seen = generation_;
  read_process_io(e, path, digits.size());
  read_process_identity(e, path, digits.size());
}

void proc_reader::evict_unseen_processes() {
  for (auto it = processes_.begin(); it != processes_.end();) {
    if (it->second.seen == generation_) {
      ++it;
      continue;
    }
    close_kept(it->second);
    it = processes_.erase(it);
  }
}

void proc_reader::refresh_processes() {
  if (!rewind_process_listing()) {
    processes_.clear();
    return;
  }
  if (boot_time_ == 0) refresh_boot_time();
  ++generation_;
  const timespec now = monotonic_now();
  const double elapsed = last_process_refresh_ ? interval_between(*last_process_refresh_, now) : 0;
  last_process_refresh_ = now;

  while (const dirent* entry = proc_listing_.next()) {
    std::string_view name = entry->d_name;
    if (!is_digits(name) || name.size() > 10) continue;
    if (auto pid = number<pid_t>(name)) refresh_process(*pid, name, elapsed);
  }
  evict_unseen_processes();
}

std::optional<std::uint64_t> proc_reader::read_start_ticks(pid_t pid) {
  const std::string path = std::to_string(pid) + "/stat";
  auto text = read_record(proc_fd_.get(), path.c_str());
  if (!text) return std::nullopt;
  std::size_t close = text->rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text->substr(close + 1);
  std::string_view field;
  for (int at = 3; at <= 22; ++at) field = next_field(rest);  // starttime is field 22
  return number<std::uint64_t>(field);
}

}  // namespace velto::system_monitor
