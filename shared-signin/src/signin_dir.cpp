#include "shared-signin/src/signin_dir.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <utility>

#include "shared-signin/src/locale.hpp"
#include "shared-signin/src/record.hpp"

namespace velto::signin {

namespace {

constexpr const char* lock_name = "device.lock";
constexpr const char* marker_name = "signed-out-at";
constexpr std::int64_t stale_age_ns = 20'000'000'000;
constexpr auto retry_pause = std::chrono::milliseconds(40);
// Far more than any number with blanks around it needs.
constexpr std::size_t marker_read_limit = 64 * 1024;

std::string set_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class unique_fd {
 public:
  explicit unique_fd(int fd = -1) : fd_(fd) {}
  ~unique_fd() {
    if (fd_ >= 0) close(fd_);
  }
  unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  unique_fd& operator=(unique_fd&&) = delete;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string errno_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

// The folder, opened without following a link at its end, when it is a real folder of our own user.
// The predictable /tmp name could have been made first by someone else, who could then hold the lock
// for ever or plant the marker as a link.
std::expected<unique_fd, std::string> open_own_folder(const std::string& dir) {
  unique_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return std::unexpected(errno_text(errno));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    return std::unexpected(std::string("the sign-in folder is not a private folder of this user"));
  return fd;
}

std::expected<void, std::string> make_folder(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(errno_text(error.value()));
  return {};
}

std::int64_t to_ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// More than 20 s older than the wall clock; a time in the future is never stale.
bool is_stale(int folder) {
  struct stat info {};
  if (fstatat(folder, lock_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return to_ns(now) - to_ns(info.st_mtim) > stale_age_ns;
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

device_lock::device_lock(std::string path, const struct stat& made)
    : path_(std::move(path)),
      device_(made.st_dev),
      inode_(made.st_ino),
      changed_(made.st_ctim),
      held_(true) {}

device_lock& device_lock::operator=(device_lock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    device_ = other.device_;
    inode_ = other.inode_;
    changed_ = other.changed_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void device_lock::release() {
  if (!held_) return;
  held_ = false;
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_ &&
      info.st_ctim.tv_sec == changed_.tv_sec && info.st_ctim.tv_nsec == changed_.tv_nsec)
    unlink(path_.c_str());
}

std::expected<device_lock, lock_failure> take_device_lock(const std::string& dir,
                                                          std::chrono::milliseconds wait) {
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
    if (file.ok()) {
      std::string pid = std::to_string(getpid()) + "\n";
      (void)!write(file.get(), pid.data(), pid.size());
      struct stat info {};
      fstat(file.get(), &info);
      return device_lock(join(dir, lock_name), info);
    }
    if (errno != EEXIST) return io(errno_text(errno));
    if (is_stale(folder->get())) {
      unlinkat(folder->get(), lock_name, 0);
      continue;
    }
    if (std::chrono::steady_clock::now() - started >= wait)
      return std::unexpected(lock_failure{lock_failure::kind::timeout, "the device lock is held"});
    std::this_thread::sleep_for(retry_pause);
  }
}

void release_device_lock(device_lock& guard) {
  guard.release();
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
  if (!file.ok()) return 0;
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
  if (!file.ok()) return;
  std::string text = std::to_string(next) + "\n";
  (void)!write(file.get(), text.data(), text.size());
}

}  // namespace velto::signin
