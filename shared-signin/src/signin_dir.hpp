// The sign-in folder that the platform's desktop apps of one user share: the device lock that lets one
// app at a time change the shared record, and the sign-out marker every app watches. Any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace velto::signin {

// VELTO_SIGNIN_DIR when set and not empty; else "velto-signin-<hash of HOME>" under XDG_RUNTIME_DIR, else
// TMPDIR, else /tmp (an empty variable counts as unset). Read afresh at each call.
std::string signin_dir();

// 32-bit FNV-style hash of HOME's bytes, as every app names the folder.
std::uint32_t home_hash(std::string_view home);

struct lock_failure {
  enum class kind { timeout, io } what;
  std::string text;  // the system's error text for an I/O failure
};

// How often a holder renews the lock file's time: well inside the stale age, so that no hold, however
// long its HTTP calls take, is ever taken for an abandoned one.
inline constexpr std::chrono::milliseconds lock_renewal_period{5000};

// Holds "device.lock" until released or destroyed, and keeps the file's time fresh meanwhile.
class device_lock {
 public:
  device_lock();
  ~device_lock();
  device_lock(device_lock&& other) noexcept;
  device_lock& operator=(device_lock&& other) noexcept;
  device_lock(const device_lock&) = delete;
  device_lock& operator=(const device_lock&) = delete;

  bool held() const { return keeper_ != nullptr; }
  // Stops the renewal, then deletes the lock file only while it is still the one this guard made: a
  // holder kept past the stale age (stopped, say) may have lost it to a successor, whose lock must stay.
  void release();

 private:
  struct keeper;  // the held file, its folder and the thread that renews the file's time
  friend std::expected<device_lock, lock_failure> take_device_lock(const std::string&,
                                                                   std::chrono::milliseconds,
                                                                   std::chrono::milliseconds);
  explicit device_lock(std::unique_ptr<keeper> held);
  std::unique_ptr<keeper> keeper_;
};

// Creates the folder (0700, ours, not a link), then "device.lock" exclusively, retrying every 40 ms until
// `wait` runs out. A lock file more than 20 s old is taken over at once, by exactly one of the apps
// that find it so. The held file's time is renewed every `renew_every`.
std::expected<device_lock, lock_failure> take_device_lock(
    const std::string& dir, std::chrono::milliseconds wait,
    std::chrono::milliseconds renew_every = lock_renewal_period);
void release_device_lock(device_lock& guard);

// The folder lock call, replaceable so that tests can play a file system that refuses it; gives back
// the one it replaces.
using flock_call = int (*)(int, int);
flock_call use_flock(flock_call call);

// The marker's text as a number: trimmed, an optional sign and digits only, within 64 bits; else 0.
std::int64_t parse_signed_out_at(std::string_view text);
// The marker of `dir`, 0 when missing, unreadable, or the folder is not a private one of ours.
std::int64_t read_signed_out_at(const std::string& dir);
// Raises the marker to the larger of now and its value plus one. Failures are ignored.
void raise_signed_out_at(const std::string& dir);

}  // namespace velto::signin
