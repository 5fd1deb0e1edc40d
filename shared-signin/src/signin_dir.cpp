#include "shared-signin/src/signin_dir.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "shared-signin/src/record.hpp"
#include "src/common/os_error.hpp"
#include "src/common/unicode_space.hpp"
#include "src/common/unique_fd.hpp"

namespace velto::signin {

namespace {

constexpr const char* lock_name = "device.lock";
constexpr const char* judge_name = "device.lock.judge";
constexpr const char* marker_name = "signed-out-at";
constexpr std::int64_t stale_age_ns = 20'000'000'000;
constexpr auto retry_pause = std::chrono::milliseconds(40);
// Far more than any number with blanks around it needs.
constexpr std::size_t marker_read_limit = 64 * 1024;

std::string set_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder, opened without following a link at its end, when it is a real folder of our own user.
// The predictable /tmp name could have been made first by someone else, who could then hold the lock
// for ever or plant the marker as a link.
std::expected<unique_fd, std::string> open_own_folder(const std::string& dir) {
  unique_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return std::unexpected(os_error_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    return std::unexpected(std::string("the sign-in folder is not a private folder of this user"));
  return fd;
}

std::expected<void, std::string> make_folder(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return {};
}

std::int64_t to_ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// More than 20 s older than the wall clock; a time in the future is never stale.
bool is_stale(const struct stat& info) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return to_ns(now) - to_ns(info.st_mtim) > stale_age_ns;
}

flock_call flock_now = ::flock;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Deletes `name` only while it is still the file open as `file`.
void remove_if_still(int folder, const char* name, int file) {
  struct stat mine {
  }, there{};
  if (fstat(file, &mine) == 0 && fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(mine, there))
    unlinkat(folder, name, 0);
}

// The folder's own advisory lock, held only for the few system calls that judge the lock file and
// remove it. The lock file's name cannot be removed on a condition, so two apps that judged one stale
// file could otherwise both delete it, the second deleting the first's new lock. The kernel lets go of
// it when a process ends, so it never goes stale itself. Apps that know only the lock file still work
// with us as before.
// Some file systems refuse it (NFS answers EBADF or ENOLCK for a folder opened read-only): there a file
// made exclusively beside the lock file stands in for it. Only a judge that ends or stops half-way
// leaves that file behind, and it is removed once stale like the lock file; two apps that remove such a
// leftover at the same moment can still both judge. Where not even that file can be made, the lock
// file's protocol alone decides.
class folder_guard {
 public:
  explicit folder_guard(int folder) : folder_(folder) {
    int done;
    do done = flock_now(folder, LOCK_EX | LOCK_NB);
    while (done != 0 && errno == EINTR);
    if (done == 0) {
      locked_ = true;
      return;
    }
    if (errno == EWOULDBLOCK) {
      busy_ = true;
      return;
    }
    judge_.reset(openat(folder, judge_name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (judge_ || errno != EEXIST) return;
    busy_ = true;
    struct stat left {};
    if (fstatat(folder, judge_name, &left, AT_SYMLINK_NOFOLLOW) == 0 && is_stale(left))
      unlinkat(folder, judge_name, 0);
  }
  ~folder_guard() {
    if (locked_) flock_now(folder_, LOCK_UN);
    if (judge_) remove_if_still(folder_, judge_name, judge_.get());
  }
  folder_guard(const folder_guard&) = delete;
  folder_guard& operator=(const folder_guard&) = delete;
  explicit operator bool() const { return !busy_; }

 private:
  int folder_;
  bool locked_ = false;
  bool busy_ = false;
  unique_fd judge_;
};

// Removes the lock file when it is stale, judged and removed while the folder's lock is held. False
// when the file is fresh, unreadable, cannot be removed, or another app is judging it right now.
bool remove_stale_lock(int folder) {
  folder_guard judging(folder);
  if (!judging) return false;
  struct stat info {};
  if (fstatat(folder, lock_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !is_stale(info)) return false;
  // Gone already counts as removed; one that stays must not be retried at once for ever.
  return unlinkat(folder, lock_name, 0) == 0 || errno == ENOENT;
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

}  // namespace

std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325;
  for (unsigned char b : home) h = (h ^ b) * 0x1B3u;
  return h;
}

std::string signin_dir() {
  if (std::string chosen = set_value("VELTO_SIGNIN_DIR"); !chosen.empty()) return chosen;
  std::string base = set_value("XDG_RUNTIME_DIR");
  if (base.empty()) base = set_value("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string home = set_value("HOME");
  if (!g_utf8_validate(home.data(), static_cast<gssize>(home.size()), nullptr)) home.clear();
  return join(base, fmt::format("velto-signin-{:08x}", home_hash(home)));
}

struct device_lock::keeper {
  unique_fd folder;
  // Open while held: its time is what is renewed, and its inode cannot be handed to another file, so
  // release knows its own file by device and inode alone.
  unique_fd file;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::jthread renewer;  // last: stopped and joined before the descriptors close
};

device_lock::device_lock() = default;
device_lock::device_lock(std::unique_ptr<keeper> held) : keeper_(std::move(held)) {}
device_lock::device_lock(device_lock&& other) noexcept = default;
device_lock::~device_lock() {
  release();
}

device_lock& device_lock::operator=(device_lock&& other) noexcept {
  if (this != &other) {
    release();
    keeper_ = std::move(other.keeper_);
  }
  return *this;
}

void device_lock::release() {
  if (!keeper_) return;
  std::unique_ptr<keeper> held = std::move(keeper_);
  held->renewer.request_stop();
  if (held->renewer.joinable()) held->renewer.join();
  // A takeover judging the file right now holds the folder's lock for a few system calls only; a
  // judge that never lets go (a stopped process) leaves our file to go stale.
  for (int tries = 0; tries < 200; ++tries) {
    if (folder_guard removing(held->folder.get()); removing) {
      remove_if_still(held->folder.get(), lock_name, held->file.get());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::expected<device_lock, lock_failure> take_device_lock(const std::string& dir,
                                                          std::chrono::milliseconds wait,
                                                          std::chrono::milliseconds renew_every) {
  auto io = [](std::string text) {
    return std::unexpected(lock_failure{lock_failure::kind::io, std::move(text)});
  };
  if (auto made = make_folder(dir); !made) return io(made.error());
  auto folder = open_own_folder(dir);
  if (!folder) return io(folder.error());
  (void)fchmod(folder->get(), 0700);
  auto started = std::chrono::steady_clock::now();
  for (;;) {
    unique_fd file(
        openat(folder->get(), lock_name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file) {
      std::string pid = std::to_string(getpid()) + "\n";
      (void)!write(file.get(), pid.data(), pid.size());
      auto held = std::make_unique<device_lock::keeper>();
      held->folder = std::move(*folder);
      held->file = std::move(file);
      try {
        held->renewer = std::jthread([&k = *held, renew_every](std::stop_token stop) {
          std::unique_lock lock(k.mutex);
          while (!k.wake.wait_for(lock, stop, renew_every, [] { return false; }) && !stop.stop_requested())
            (void)futimens(k.file.get(), nullptr);
        });
      } catch (const std::system_error& error) {
        unlinkat(held->folder.get(), lock_name, 0);
        return io(os_error_text(error.code().value()));
      }
      return device_lock(std::move(held));
    }
    if (errno != EEXIST) return io(os_error_text(errno));
    if (remove_stale_lock(folder->get())) continue;
    if (std::chrono::steady_clock::now() - started >= wait)
      return std::unexpected(lock_failure{lock_failure::kind::timeout, "the device lock is held"});
    std::this_thread::sleep_for(retry_pause);
  }
}

void release_device_lock(device_lock& guard) {
  guard.release();
}

flock_call use_flock(flock_call call) {
  return std::exchange(flock_now, call);
}

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return 0;
  text = trim_unicode_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulated as a negative number, whose range is the larger one.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    if (value < (min + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (!negative && value == min) return 0;
  return negative ? value : -value;
}

std::int64_t read_signed_out_at(const std::string& dir) {
  auto folder = open_own_folder(dir);
  if (!folder) return 0;
  // Non-blocking: a FIFO planted as the marker must not hang the watcher.
  unique_fd file(openat(folder->get(), marker_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return 0;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::string text(marker_read_limit, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == text.size()) return 0;
  text.resize(got);
  return parse_signed_out_at(text);
}

void raise_signed_out_at(const std::string& dir) {
  (void)make_folder(dir);
  auto folder = open_own_folder(dir);
  if (!folder) return;
  std::int64_t current = read_signed_out_at(dir);
  std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
  next = std::max(now_ms(), next);
  unique_fd file(openat(folder->get(), marker_name,
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file) return;
  std::string text = std::to_string(next) + "\n";
  (void)!write(file.get(), text.data(), text.size());
}

}  // namespace velto::signin
