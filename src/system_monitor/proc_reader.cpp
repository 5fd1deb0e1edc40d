// The reader's handles, its two ways of reading a file, and its clocks; what it reads of each area is
// in reader/.
#include "src/system_monitor/proc_reader.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "src/system_monitor/reader/reader_parts.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

// Opens the root and its proc directory once, then reads files relative to such descriptors into
// one reused buffer, so a returned view holds only until the next read. read_file goes to the end,
// read_record settles for one read, and read_kept adds a descriptor that stays open between
// refreshes; the last two turn to read_file when a record fills the buffer. read_kept and
// close_kept share the count kept_files_, limited by the budget set at construction. The root must
// be opened first, since proc is opened relative to it.
proc_reader::proc_reader(reader_config config) : config_(std::move(config)) {
  root_fd_ = unique_fd(open_dir(AT_FDCWD, config_.root.c_str()));
  proc_fd_ = unique_fd(open_dir(root_fd_.get(), "proc"));
  struct statfs kind {};
  keep_process_files_ = proc_fd_ && fstatfs(proc_fd_.get(), &kind) == 0 && kind.f_type == PROC_SUPER_MAGIC;
  rlimit files{};
  // A soft limit of 1024 gives a budget of 512. If the limit cannot be read the budget stays 0 and
  // no descriptor is kept.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0)
    kept_files_budget_ = files.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : files.rlim_cur / 2;
  buffer_.resize(16 * 1024);
  // sysconf gives -1 on failure, which the cast would turn into a huge number, so the member's
  // default stays.
  if (long ticks = sysconf(_SC_CLK_TCK); ticks > 0) clock_ticks_ = static_cast<std::uint64_t>(ticks);
  if (long page = sysconf(_SC_PAGESIZE); page > 0) page_size_ = static_cast<std::uint64_t>(page);
  read_static_processor_facts();
}

std::string proc_reader::under_root(std::string_view absolute) const {
  // Trailing slashes go because `absolute` brings its own: "/" with "/home" gives "/home", and
  // "/tmp/x/" gives "/tmp/x/home".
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
  auto used = read_to_end(fd.get(), buffer_);
  if (!used) return std::nullopt;
  return std::string_view(buffer_.data(), *used);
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

std::optional<std::string_view> proc_reader::read_kept(unique_fd& kept, const char* path) {
  if (kept) {
    for (;;) {
      // Reading at offset 0 leaves the file position alone, so no rewind is needed between
      // refreshes.
      ssize_t got = pread(kept.get(), buffer_.data(), buffer_.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0 && static_cast<std::size_t>(got) < buffer_.size())
        return std::string_view(buffer_.data(), got);
      break;
    }
    kept.reset();  // the process is gone, or the record outgrew the buffer
    // Lowered before the budget check below, so that the new open can take the place just freed.
    --kept_files_;
  }
  if (!keep_process_files_ || kept_files_ >= kept_files_budget_) return read_record(proc_fd_.get(), path);
  unique_fd fd(openat(proc_fd_.get(), path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  for (;;) {
    ssize_t got = read(fd.get(), buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    // A record this long is not kept: the next refresh would only drop its descriptor again.
    if (static_cast<std::size_t>(got) == buffer_.size()) return read_file(proc_fd_.get(), path);
    kept = std::move(fd);
    ++kept_files_;
    return std::string_view(buffer_.data(), got);
  }
}

void proc_reader::close_kept(process_entry& e) {
  // Counted before the resets, which would make both tests false. An entry erased without this
  // call would leave the count too high and use up the budget.
  kept_files_ -= static_cast<std::size_t>(e.stat_file ? 1 : 0) + (e.io_file ? 1 : 0);
  e.stat_file.reset();
  e.io_file.reset();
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

}  // namespace velto::system_monitor
