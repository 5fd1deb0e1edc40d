#include "src/system_monitor/proc_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "src/common/lossy_utf8.hpp"

namespace velto::system_monitor {

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr int kernel_thread_flag = 0x00200000;  // PF_KTHREAD

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? u64_max : out;
}

std::string_view trim_space(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the next line (without its newline).
std::string_view next_line(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// Splits off the next blank-separated field.
std::string_view next_field(std::string_view& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  std::size_t end = std::min(text.find_first_of(" \t"), text.size());
  std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

// Numbers are parsed only this way: GTK sets the locale from the environment, and the C library's
// readers would then stop at the "." of "45.5" under a comma-decimal locale.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::uint64_t u64_field(std::string_view& text) {
  return number<std::uint64_t>(next_field(text)).value_or(0);
}

std::optional<std::string> trimmed_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view line = trim_space(*text);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "key<tabs>: value" of /proc/cpuinfo.
std::pair<std::string_view, std::string_view> cpuinfo_entry(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {trim_space(line), {}};
  return {trim_space(line.substr(0, colon)), trim_space(line.substr(colon + 1))};
}

// Values of os-release: quotes removed, backslash escapes of a double-quoted value undone.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const bool double_quoted = value.front() == '"';
    value = value.substr(1, value.size() - 2);
    if (!double_quoted) return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

struct dir_stream {
  DIR* dir = nullptr;
  explicit dir_stream(int fd) : dir(fd >= 0 ? fdopendir(fd) : nullptr) {
    if (dir == nullptr && fd >= 0) close(fd);
  }
  ~dir_stream() {
    if (dir != nullptr) closedir(dir);
  }
  dir_stream(const dir_stream&) = delete;
  dir_stream& operator=(const dir_stream&) = delete;
};

// A directory that could not be opened gives -1, and so do the opens below it.
int open_dir(int at, const char* path) {
  if (at < 0 && at != AT_FDCWD) return -1;
  return openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Sorts "hwmon10" after "hwmon9".
std::optional<unsigned> hwmon_number(std::string_view name) {
  if (!name.starts_with("hwmon")) return std::nullopt;
  name.remove_prefix(5);
  return is_digits(name) ? number<unsigned>(name) : std::nullopt;
}

// N of "tempN_input" or "tempN_label".
std::optional<int> temp_number(std::string_view name) {
  if (!name.starts_with("temp")) return std::nullopt;
  name.remove_prefix(4);
  std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  std::string_view suffix = name.substr(underscore);
  if (suffix != "_input" && suffix != "_label") return std::nullopt;
  std::string_view digits = name.substr(0, underscore);
  return is_digits(digits) ? number<int>(digits) : std::nullopt;
}

// Seconds from `before` to `now`; 0 when the clock did not move forward.
double interval_between(const timespec& before, const timespec& now) {
  const double elapsed = static_cast<double>(now.tv_sec - before.tv_sec) +
                         static_cast<double>(now.tv_nsec - before.tv_nsec) / 1e9;
  return elapsed > 0 ? elapsed : 0;
}

}  // namespace

proc_reader::proc_reader(reader_config config) : config_(std::move(config)) {
  root_fd_ = unique_fd(open_dir(AT_FDCWD, config_.root.c_str()));
  proc_fd_ = unique_fd(open_dir(root_fd_.get(), "proc"));
  buffer_.resize(16 * 1024);
  if (long ticks = sysconf(_SC_CLK_TCK); ticks > 0) clock_ticks_ = static_cast<std::uint64_t>(ticks);
  if (long page = sysconf(_SC_PAGESIZE); page > 0) page_size_ = static_cast<std::uint64_t>(page);
  read_static_processor_facts();
}

// For start times when the processor figures were never refreshed.
void proc_reader::refresh_boot_time() {
  auto text = read_file(proc_fd_.get(), "stat");
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    if (next_field(line) == "btime") boot_time_ = u64_field(line);
  }
}

std::string proc_reader::under_root(std::string_view absolute) const {
  std::string_view root = config_.root;
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  std::string path(root);
  path += absolute;
  return path;
}

std::optional<std::string_view> proc_reader::read_file(int dir, const char* path) {
  if (dir < 0) return std::nullopt;
  unique_fd fd(openat(dir, path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::size_t used = 0;
  for (;;) {
    if (used == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    ssize_t got = read(fd.get(), buffer_.data() + used, buffer_.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return std::string_view(buffer_.data(), used);
}

// Brands and the physical core count do not change while we run: read once, since /proc/cpuinfo is
// costly on machines with many processors.
void proc_reader::read_static_processor_facts() {
  auto text = read_file(proc_fd_.get(), "cpuinfo");
  if (!text) return;
  std::set<std::pair<std::string, std::string>> cores;
  int id = -1;
  std::string physical, core;
  auto end_block = [&] {
    if (!physical.empty() || !core.empty()) cores.emplace(physical, core);
    physical.clear();
    core.clear();
  };
  for (std::string_view rest = *text; !rest.empty();) {
    auto [key, value] = cpuinfo_entry(next_line(rest));
    if (key == "processor") {
      end_block();
      id = number<int>(value).value_or(-1);
    } else if (key == "model name" && id >= 0) {
      brands_[id] = std::string(value);
    } else if (key == "physical id") {
      physical = value;
    } else if (key == "core id") {
      core = value;
    }
  }
  end_block();
  if (!cores.empty()) physical_cores_ = cores.size();
}

void proc_reader::refresh_processors() {
  auto text = read_file(proc_fd_.get(), "stat");
  std::vector<processor> fresh;
  fresh.reserve(processors_.size());
  auto usage_since = [](std::uint64_t busy, std::uint64_t total, std::uint64_t old_busy,
                        std::uint64_t old_total) {
    std::uint64_t d_total = total > old_total ? total - old_total : 0;
    std::uint64_t d_busy = busy > old_busy ? busy - old_busy : 0;
    if (d_total == 0) return 0.0f;
    return std::min(100.0f, 100.0f * static_cast<float>(d_busy) / static_cast<float>(d_total));
  };
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    std::string_view key = next_field(line);
    if (key == "btime") {
      boot_time_ = u64_field(line);
      continue;
    }
    if (!key.starts_with("cpu")) continue;
    // user nice system idle iowait irq softirq steal; guest time is already inside user and nice.
    std::uint64_t t[8];
    for (std::uint64_t& v : t) v = u64_field(line);
    std::uint64_t idle = t[3] + t[4];
    std::uint64_t busy = t[0] + t[1] + t[2] + t[5] + t[6] + t[7];
    std::uint64_t total = busy + idle;
    if (key == "cpu") {
      overall_usage_ = usage_since(busy, total, overall_busy_, overall_total_);
      overall_busy_ = busy;
      overall_total_ = total;
      continue;
    }
    auto id = number<int>(key.substr(3));
    if (!id) continue;
    processor p;
    p.id = *id;
    std::size_t i = fresh.size();
    const processor* old = i < processors_.size() && processors_[i].id == p.id ? &processors_[i] : nullptr;
    if (old == nullptr) {
      auto found = std::find_if(processors_.begin(), processors_.end(),
                                [&](const processor& q) { return q.id == p.id; });
      if (found != processors_.end()) old = &*found;
    }
    p.usage =
        old != nullptr ? usage_since(busy, total, old->busy, old->total) : usage_since(busy, total, 0, 0);
    p.mhz = old != nullptr ? old->mhz : 0;
    p.busy = busy;
    p.total = total;
    if (auto brand = brands_.find(p.id); brand != brands_.end()) p.brand = brand->second;
    fresh.push_back(std::move(p));
  }
  processors_ = std::move(fresh);
  read_frequencies();
}

void proc_reader::read_frequencies() {
  if (processors_.empty()) return;
  auto cpufreq_path = [](int id) {
    return "sys/devices/system/cpu/cpu" + std::to_string(id) + "/cpufreq/scaling_cur_freq";
  };
  if (!has_cpufreq_)
    has_cpufreq_ = faccessat(root_fd_.get(), cpufreq_path(processors_.front().id).c_str(), R_OK, 0) == 0;
  if (*has_cpufreq_) {
    for (processor& p : processors_) {
      auto khz = read_file(root_fd_.get(), cpufreq_path(p.id).c_str());
      p.mhz = khz ? number<std::uint64_t>(trim_space(*khz)).value_or(0) / 1000 : 0;
    }
    return;
  }
  auto text = read_file(proc_fd_.get(), "cpuinfo");
  if (!text) return;
  int id = -1;
  for (std::string_view rest = *text; !rest.empty();) {
    auto [key, value] = cpuinfo_entry(next_line(rest));
    if (key == "processor") {
      id = number<int>(value).value_or(-1);
    } else if (key == "cpu MHz") {
      double mhz = number<double>(value).value_or(0);
      for (processor& p : processors_)
        if (p.id == id) p.mhz = mhz > 0 ? static_cast<std::uint64_t>(mhz) : 0;
    }
  }
}

void proc_reader::refresh_memory() {
  auto text = read_file(proc_fd_.get(), "meminfo");
  memory_ = {};
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    std::string_view key = next_field(line);
    std::uint64_t* into = key == "MemTotal:"       ? &memory_.total
                          : key == "MemAvailable:" ? &memory_.available
                          : key == "SwapTotal:"    ? &memory_.swap_total
                          : key == "SwapFree:"     ? &memory_.swap_free
                                                   : nullptr;
    if (into != nullptr) *into = saturating_mul(u64_field(line), 1024);  // kB
  }
}

std::optional<std::string_view> proc_reader::read_record(int dir, const char* path) {
  if (dir < 0) return std::nullopt;
  unique_fd fd(openat(dir, path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  for (;;) {
    ssize_t got = read(fd.get(), buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // These files are made whole at the first read: a second read only to see the end would cost a
    // system call per process per refresh. One that fills the buffer is read on the usual way.
    if (static_cast<std::size_t>(got) < buffer_.size()) return std::string_view(buffer_.data(), got);
    return read_file(dir, path);
  }
}

namespace {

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
  auto text = read_record(proc_fd_.get(), path);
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

void proc_reader::refresh_processes() {
  if (proc_fd_.get() >= 0 && !proc_listing_) {
    int fd = openat(proc_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    proc_listing_.reset(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!proc_listing_ && fd >= 0) close(fd);
  } else if (proc_listing_) {
    rewinddir(proc_listing_.get());
  }
  if (!proc_listing_) {
    processes_.clear();
    return;
  }
  if (boot_time_ == 0) refresh_boot_time();
  ++generation_;
  const timespec now = monotonic_now();
  const double elapsed = last_process_refresh_ ? interval_between(*last_process_refresh_, now) : 0;
  last_process_refresh_ = now;

  char path[32];
  while (dirent* entry = readdir(proc_listing_.get())) {
    std::string_view name = entry->d_name;
    if (!is_digits(name) || name.size() > 10) continue;
    auto pid = number<pid_t>(name);
    if (!pid) continue;
    std::memcpy(path, name.data(), name.size());  // at most 10 digits
    std::memcpy(path + name.size(), "/stat", 6);
    auto text = read_record(proc_fd_.get(), path);
    if (!text) continue;  // gone between the listing and the read
    // The name may hold blanks and ")": it ends at the last ")".
    std::size_t open = text->find('('), close = text->rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    const std::string_view comm = text->substr(open + 1, close - open - 1);
    std::string_view rest = text->substr(close + 1);
    std::string_view fields[22];  // state (field 3) to rss (field 24)
    for (std::string_view& f : fields) f = next_field(rest);
    auto u64_at = [&](int field) { return number<std::uint64_t>(fields[field - 3]).value_or(0); };

    process_entry& e = processes_[*pid];
    const std::uint64_t start = u64_at(22);
    const bool fresh = e.seen == 0 || e.start_ticks != start;
    if (fresh) e = process_entry{};  // new, or a reused pid
    e.kernel_thread = (u64_at(9) & kernel_thread_flag) != 0;
    if (e.comm != comm) {
      // A new short name means an exec: what was read of the old program no longer holds. Kernel
      // workers rename themselves as they take up work, but never exec.
      if (!e.kernel_thread) {
        e.exe.reset();
        e.args.clear();
        e.uid.reset();
      }
      e.comm.assign(comm);
    }
    e.pid = *pid;
    e.state = fields[0].empty() ? '?' : fields[0][0];
    pid_t parent = number<pid_t>(fields[1]).value_or(0);
    e.ppid = parent > 0 ? std::optional<pid_t>(parent) : std::nullopt;
    const std::uint64_t ticks = u64_at(14) + u64_at(15);
    const std::uint64_t spent = !fresh && ticks > e.cpu_ticks ? ticks - e.cpu_ticks : 0;
    e.cpu_usage = elapsed > 0 ? static_cast<float>(100.0 * static_cast<double>(spent) /
                                                   static_cast<double>(clock_ticks_) / elapsed)
                              : 0.0f;
    e.cpu_ticks = ticks;
    e.start_ticks = start;
    e.vsize = u64_at(23);
    e.rss_pages = number<std::int64_t>(fields[21]).value_or(0);
    e.seen = generation_;
    read_process_io(e, path, name.size());
    read_process_identity(e, path, name.size());
  }
  std::erase_if(processes_, [&](const auto& item) { return item.second.seen != generation_; });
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

account_map parse_accounts(std::string_view passwd) {
  account_map accounts;
  if (!velto::is_utf8(passwd)) return accounts;
  // Decimal, with at most one leading "+"; a sign alone, "-", blanks and overflow are no number.
  auto id = [](std::string_view text) -> std::optional<uid_t> {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (!is_digits(text)) return std::nullopt;
    return number<std::uint32_t>(text);
  };
  for (std::string_view rest = passwd; !rest.empty();) {
    std::string_view line = next_line(rest);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view piece[4];
    std::size_t count = 0;
    for (; count < 4; ++count) {
      std::size_t colon = line.find(':');
      piece[count] = line.substr(0, colon);
      if (colon == std::string_view::npos) {
        ++count;
        break;
      }
      line.remove_prefix(colon + 1);
    }
    if (count < 4) continue;
    auto uid = id(piece[2]);
    if (!uid || !id(piece[3])) continue;
    accounts.try_emplace(*uid, piece[0]);
  }
  return accounts;
}

account_map proc_reader::read_accounts() {
  auto text = read_file(root_fd_.get(), "etc/passwd");
  return text ? parse_accounts(*text) : account_map{};
}

std::optional<std::array<double, 3>> proc_reader::load_averages() {
  auto text = read_file(proc_fd_.get(), "loadavg");
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  std::array<double, 3> load{};
  for (double& v : load) {
    auto got = number<double>(next_field(rest));
    if (!got) return std::nullopt;
    v = *got;
  }
  return load;
}

os_release proc_reader::release() {
  auto text = read_file(root_fd_.get(), "etc/os-release");
  if (!text) text = read_file(root_fd_.get(), "usr/lib/os-release");
  os_release out;
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = trim_space(line.substr(eq + 1));
    if (key == "NAME") out.name = unquote(value);
    if (key == "VERSION_ID") out.version = unquote(value);
  }
  return out;
}

std::optional<std::string> proc_reader::kernel_release() {
  struct utsname u {};
  if (config_.calls.uname(&u) != 0) return std::nullopt;
  return std::string(u.release, strnlen(u.release, sizeof u.release));
}

std::optional<std::string> proc_reader::machine() {
  struct utsname u {};
  if (config_.calls.uname(&u) != 0) return std::nullopt;
  return std::string(u.machine, strnlen(u.machine, sizeof u.machine));
}

std::optional<std::string> proc_reader::host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (config_.calls.gethostname(name, sizeof name) != 0) return std::nullopt;
  return std::string(name, strnlen(name, sizeof name));
}

std::uint64_t proc_reader::uptime() {
  auto text = read_file(proc_fd_.get(), "uptime");
  if (!text) return 0;
  std::string_view rest = *text;
  double seconds = number<double>(next_field(rest)).value_or(0);
  if (!(seconds > 0)) return 0;  // NaN included
  // Converting a double beyond the integer's range is undefined; such a file is no uptime anyway.
  return seconds < 0x1p64 ? static_cast<std::uint64_t>(seconds) : 0;
}

timespec proc_reader::monotonic_now() {
  timespec now{};
  if (config_.calls.clock_gettime(CLOCK_MONOTONIC, &now) != 0) now = {};
  return now;
}

timespec proc_reader::wall_now() {
  timespec now{};
  if (config_.calls.clock_gettime(CLOCK_REALTIME, &now) != 0) now = {};
  return now;
}

namespace {

struct dev_line {
  std::string_view name;
  std::uint64_t rx_bytes, rx_packets, rx_errors, tx_bytes, tx_packets, tx_errors;
};

// The per-interface lines of /proc/net/dev: "name: rx bytes packets errs ... tx bytes packets errs ...".
std::vector<dev_line> parse_net_dev(std::string_view text) {
  std::vector<dev_line> lines;
  next_line(text);
  next_line(text);  // two header lines
  while (!text.empty()) {
    std::string_view line = next_line(text);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    dev_line d{};
    d.name = trim_space(line.substr(0, colon));
    std::string_view rest = line.substr(colon + 1);
    std::uint64_t v[11];
    for (std::uint64_t& x : v) x = u64_field(rest);
    d.rx_bytes = v[0], d.rx_packets = v[1], d.rx_errors = v[2];
    d.tx_bytes = v[8], d.tx_packets = v[9], d.tx_errors = v[10];
    lines.push_back(d);
  }
  return lines;
}

}  // namespace

interface_table proc_reader::read_interfaces() {
  interface_table table;
  auto text = read_file(proc_fd_.get(), "net/dev");
  if (!text) return table;
  for (const dev_line& d : parse_net_dev(*text)) {
    auto first = [](std::uint64_t v) { return counter{v, v}; };
    table.push_back({std::string(d.name), first(d.rx_bytes), first(d.tx_bytes), first(d.rx_packets),
                     first(d.tx_packets), first(d.rx_errors), first(d.tx_errors)});
  }
  return table;
}

void proc_reader::refresh_interfaces(interface_table& table) {
  auto text = read_file(proc_fd_.get(), "net/dev");
  std::vector<dev_line> lines = text ? parse_net_dev(*text) : std::vector<dev_line>{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    interface_counters& entry = table[i];
    // Same order as at creation, unless interfaces came or went.
    const dev_line* d = i < lines.size() && lines[i].name == entry.name ? &lines[i] : nullptr;
    if (d == nullptr) {
      auto found =
          std::find_if(lines.begin(), lines.end(), [&](const dev_line& l) { return l.name == entry.name; });
      if (found != lines.end()) d = &*found;
    }
    // An interface that is gone reads as 0.
    dev_line none{};
    if (d == nullptr) d = &none;
    auto step = [](counter& c, std::uint64_t value) {
      c.before = c.latest;
      c.latest = value;
    };
    step(entry.rx_bytes, d->rx_bytes);
    step(entry.tx_bytes, d->tx_bytes);
    step(entry.rx_packets, d->rx_packets);
    step(entry.tx_packets, d->tx_packets);
    step(entry.rx_errors, d->rx_errors);
    step(entry.tx_errors, d->tx_errors);
  }
}

bool proc_reader::has_device_link(std::string_view interface_name) {
  if (interface_name.empty() || interface_name.find('/') != std::string_view::npos) return false;
  std::string path = "sys/class/net/";
  path += interface_name;
  path += "/device";
  struct stat st {};
  return root_fd_.get() >= 0 && fstatat(root_fd_.get(), path.c_str(), &st, 0) == 0;
}

std::string decode_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Only file systems on a block device, and of those none whose statistics may block or mean nothing:
// a network mount that is unreachable would hang every snapshot on the main thread.
bool is_listed_disk(std::string_view device, std::string_view fs) {
  if (!device.starts_with("/dev/")) return false;
  static constexpr std::string_view left_out[] = {"squashfs", "iso9660", "udf",       "fuse", "fuseblk",
                                                  "nfs",      "nfs4",    "cifs",      "smb3", "smbfs",
                                                  "9p",       "ceph",    "glusterfs", "afs",  "sshfs"};
  if (fs.starts_with("fuse.")) return false;
  return std::find(std::begin(left_out), std::end(left_out), fs) == std::end(left_out);
}

disk_list proc_reader::read_disks() {
  disk_list disks;
  auto text = read_file(proc_fd_.get(), "self/mounts");
  if (!text) return disks;
  std::string mounts(*text);  // the buffer is reused by the reads below
  for (std::string_view rest = mounts; !rest.empty();) {
    std::string_view line = next_line(rest);
    std::string_view device = next_field(line), mount = next_field(line), fs = next_field(line);
    if (!is_listed_disk(device, fs)) continue;
    disk d;
    d.device = decode_mount_field(device);
    d.mount = decode_mount_field(mount);
    d.fs = decode_mount_field(fs);

    // /dev/mapper/NAME and /dev/disk/by-*/... are links to the kernel's own name.
    std::string block = d.device.substr(d.device.rfind('/') + 1);
    char link[PATH_MAX];
    ssize_t n = readlinkat(root_fd_.get(), d.device.c_str() + 1, link, sizeof link);
    if (n > 0) {
      std::string_view target(link, static_cast<std::size_t>(n));
      block = target.substr(target.rfind('/') + 1);
    }
    std::string sys = "sys/class/block/" + block;
    n = readlinkat(root_fd_.get(), sys.c_str(), link, sizeof link);
    std::string_view device_path = n > 0 ? std::string_view(link, static_cast<std::size_t>(n)) : "";
    d.removable = device_path.find("/usb") != std::string_view::npos;
    // A partition's device directory sits inside its disk's.
    std::string disk_name = block;
    if (faccessat(root_fd_.get(), (sys + "/partition").c_str(), F_OK, 0) == 0 && !device_path.empty()) {
      std::string_view parent = device_path.substr(0, device_path.rfind('/'));
      disk_name = parent.substr(parent.rfind('/') + 1);
    }
    auto rotational = read_file(root_fd_.get(), ("sys/block/" + disk_name + "/queue/rotational").c_str());
    auto value = rotational ? number<int>(trim_space(*rotational)) : std::nullopt;
    d.kind_number = value.value_or(-1);
    d.kind = !value        ? disk_kind::unknown
             : *value == 1 ? disk_kind::hdd
             : *value == 0 ? disk_kind::ssd
                           : disk_kind::unknown;

    struct statvfs st {};
    if (config_.calls.statvfs(under_root(d.mount).c_str(), &st) == 0) {
      d.total = saturating_mul(st.f_blocks, st.f_frsize);
      d.available = saturating_mul(st.f_bavail, st.f_frsize);
    }
    disks.push_back(std::move(d));
  }
  return disks;
}

void proc_reader::refresh_available(disk_list& disks) {
  for (disk& d : disks) {
    struct statvfs st {};
    // Statistics that cannot be read (an unmounted file system) leave the last value.
    if (config_.calls.statvfs(under_root(d.mount).c_str(), &st) == 0)
      d.available = saturating_mul(st.f_bavail, st.f_frsize);
  }
}

std::string sensor_label(std::string_view device_name, const std::optional<std::string>& label,
                         const std::optional<std::string>& model, int number) {
  std::string out(device_name);
  const std::string input = "temp" + std::to_string(number);
  if (label && model) return out + " " + *label + " " + *model + " " + input;
  if (label) return out + " " + *label;
  if (model) return out + " " + *model;
  return out + " " + input;
}

std::vector<sensor> proc_reader::read_sensors() {
  std::vector<sensor> sensors;
  dir_stream hwmon(open_dir(root_fd_.get(), "sys/class/hwmon"));
  if (hwmon.dir == nullptr) return sensors;
  std::vector<std::pair<unsigned, std::string>> devices;
  while (dirent* entry = readdir(hwmon.dir))
    if (auto n = hwmon_number(entry->d_name)) devices.emplace_back(*n, entry->d_name);
  std::sort(devices.begin(), devices.end());

  for (const auto& [number_of_device, dir_name] : devices) {
    unique_fd dev(open_dir(dirfd(hwmon.dir), dir_name.c_str()));
    if (dev.get() < 0) continue;
    std::string name = trimmed_text(read_file(dev.get(), "name")).value_or("");
    std::optional<std::string> model = trimmed_text(read_file(dev.get(), "device/model"));
    std::set<int> inputs;
    {
      dir_stream files(open_dir(dev.get(), "."));
      while (dirent* entry = files.dir != nullptr ? readdir(files.dir) : nullptr)
        if (auto n = temp_number(entry->d_name)) inputs.insert(*n);
    }
    for (int n : inputs) {
      const std::string stem = "temp" + std::to_string(n);
      auto millidegrees = [&](const char* suffix) -> std::optional<float> {
        auto text = read_file(dev.get(), (stem + suffix).c_str());
        auto value = text ? number<std::int64_t>(trim_space(*text)) : std::nullopt;
        if (!value) return std::nullopt;
        return static_cast<float>(*value) / 1000.0f;
      };
      sensor s;
      s.celsius = millidegrees("_input");
      s.critical = millidegrees("_crit");
      s.label = sensor_label(name, trimmed_text(read_file(dev.get(), (stem + "_label").c_str())), model, n);
      sensors.push_back(std::move(s));
    }
  }
  return sensors;
}

}  // namespace velto::system_monitor
