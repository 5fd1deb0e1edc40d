#include "shared-signin/src/signin_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "shared-signin/src/record.hpp"
#include "tests/support/environment_guard.hpp"

namespace velto::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SigninFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto-signin-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    dir = root + "/signin";
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // Sets a file's (or a link's own) modification time `age` before now; negative is in the future.
  static void age(const std::string& path, std::chrono::seconds by) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    times[1].tv_sec -= by.count();
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  std::string root;
  std::string dir;
};

TEST(SigninDir, ChosenFromTheEnvironment) {
  test::environment_guard guard({"VELTO_SIGNIN_DIR", "XDG_RUNTIME_DIR", "TMPDIR", "HOME"});
  using opt = std::optional<std::string>;
  struct row {
    opt chosen, runtime, tmp, home;
    std::string dir;
  } rows[] = {
      {"/tmp/x", "/run/user/1000", {}, "/home/user", "/tmp/x"},
      {"", "/run/user/1000", {}, "/home/user", "/run/user/1000/velto-signin-09ba673d"},
      {{}, "/run/user/1000/", {}, "/home/user", "/run/user/1000/velto-signin-09ba673d"},
      {{}, {}, {}, {}, "/tmp/velto-signin-84222325"},
      {{}, "", "/var/tmp", "/home/user", "/var/tmp/velto-signin-09ba673d"},
      {{}, {}, "", "/home/user", "/tmp/velto-signin-09ba673d"},  // an empty TMPDIR counts as unset
      {{}, {}, {}, "\xff/home", "/tmp/velto-signin-84222325"},   // HOME not UTF-8 counts as empty
  };
  auto set = [](const char* name, const opt& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  };
  for (const auto& r : rows) {
    set("VELTO_SIGNIN_DIR", r.chosen);
    set("XDG_RUNTIME_DIR", r.runtime);
    set("TMPDIR", r.tmp);
    set("HOME", r.home);
    EXPECT_EQ(signin_dir(), r.dir);
  }
  EXPECT_EQ(home_hash("/home/user"), 0x09ba673du);
  EXPECT_EQ(home_hash(""), 0x84222325u);
}

TEST(SigninMarker, TextsAndTheirValues) {
  struct row {
    std::string text;
    std::int64_t value;
  } rows[] = {
      {" 1700000000000\n", 1700000000000},
      {"+5", 5},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"12345678901234567890", 0},
      {"12a", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"1 2", 0},
      {"\xc2\xa0"
       "42\xe2\x80\x83",
       42},
      {"\xff"
       "42",
       0},
      {"0x10", 0},
      {"1e3", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_signed_out_at(r.text), r.value) << r.text;
}

TEST_F(SigninFolder, MarkerIsReadOnlyFromAPrivateFolderAndNeverThroughALink) {
  EXPECT_EQ(read_signed_out_at(dir), 0);  // no folder
  fs::create_directories(dir);
  EXPECT_EQ(read_signed_out_at(dir), 0);  // no file
  write(dir + "/signed-out-at", "1234\n");
  EXPECT_EQ(read_signed_out_at(dir), 1234);
  write(dir + "/signed-out-at", "\xff\xfe");
  EXPECT_EQ(read_signed_out_at(dir), 0);

  write(root + "/elsewhere", "99\n");
  fs::remove(dir + "/signed-out-at");
  fs::create_symlink(root + "/elsewhere", dir + "/signed-out-at");
  EXPECT_EQ(read_signed_out_at(dir), 0);

  fs::create_directories(root + "/real");
  write(root + "/real/signed-out-at", "77\n");
  fs::create_symlink(root + "/real", root + "/linked");
  EXPECT_EQ(read_signed_out_at(root + "/linked"), 0);
  EXPECT_EQ(read_signed_out_at(root + "/real"), 77);

  ASSERT_EQ(mkfifo((root + "/real/fifo").c_str(), 0600), 0);
  fs::remove(root + "/real/signed-out-at");
  fs::rename(root + "/real/fifo", root + "/real/signed-out-at");
  EXPECT_EQ(read_signed_out_at(root + "/real"), 0);  // and did not hang
}

TEST_F(SigninFolder, MarkerRisesAtEverySignOutEvenWhenAheadOfTheClock) {
  raise_signed_out_at(dir);  // makes the folder
  auto first = read_signed_out_at(dir);
  EXPECT_GE(first, now_ms() - 5000);
  EXPECT_EQ(read(dir + "/signed-out-at"), std::to_string(first) + "\n");

  std::int64_t future = now_ms() + 10'000'000;
  write(dir + "/signed-out-at", std::to_string(future) + "\n");
  raise_signed_out_at(dir);
  EXPECT_EQ(read_signed_out_at(dir), future + 1);
  raise_signed_out_at(dir);
  EXPECT_EQ(read_signed_out_at(dir), future + 2);
  write(dir + "/signed-out-at", "9223372036854775807");
  raise_signed_out_at(dir);
  EXPECT_EQ(read_signed_out_at(dir), INT64_MAX);
}

TEST_F(SigninFolder, MarkerPlantedAsALinkIsNotWrittenThrough) {
  fs::create_directories(dir);
  write(root + "/victim", "keep me");
  fs::create_symlink(root + "/victim", dir + "/signed-out-at");
  raise_signed_out_at(dir);
  EXPECT_EQ(read(root + "/victim"), "keep me");
}

TEST_F(SigninFolder, LockIsAFileOfOursWithThePid) {
  auto lock = take_device_lock(dir, 3s);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(read(dir + "/device.lock"), std::to_string(getpid()) + "\n");
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

  auto second = take_device_lock(dir, 100ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().what, lock_failure::kind::timeout);

  release_device_lock(*lock);
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(fs::exists(dir + "/device.lock"));
  release_device_lock(*lock);  // a second release does nothing
  {
    auto scoped = take_device_lock(dir, 3s);
    ASSERT_TRUE(scoped);
  }
  EXPECT_FALSE(fs::exists(dir + "/device.lock"));  // the guard released it on its way out
}

TEST_F(SigninFolder, StaleLockIsTakenAtOnceAFreshOrFutureOneTimesOut) {
  fs::create_directories(dir);
  write(dir + "/device.lock", "1\n");
  age(dir + "/device.lock", 21s);
  auto started = std::chrono::steady_clock::now();
  auto taken = take_device_lock(dir, 3s);
  ASSERT_TRUE(taken);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  // All three wait at once, each in a folder of its own. One 19 s old is not taken at once, but it turns
  // stale while the caller waits: taken after about one second.
  auto timed = [this](const std::string& folder, std::chrono::seconds by) {
    fs::create_directories(folder);
    write(folder + "/device.lock", "1\n");
    age(folder + "/device.lock", by);
    auto start = std::chrono::steady_clock::now();
    auto outcome = take_device_lock(folder, 3s);
    return std::pair{outcome.has_value() ? std::optional<lock_failure::kind>{} : outcome.error().what,
                     std::chrono::steady_clock::now() - start};
  };
  auto fresh = std::async(std::launch::async, timed, root + "/fresh", 0s);
  auto future = std::async(std::launch::async, timed, root + "/future", -60s);
  auto young = std::async(std::launch::async, timed, root + "/young", 19s);
  for (auto* run : {&fresh, &future}) {
    auto [failure, took] = run->get();
    EXPECT_EQ(failure, lock_failure::kind::timeout);
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 6s);
  }
  auto [failure, took] = young.get();
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 2900ms);
}

TEST_F(SigninFolder, FolderThatCannotBeMadeFailsAtOnce) {
  write(root + "/file", "x");
  auto started = std::chrono::steady_clock::now();
  auto lock = take_device_lock(root + "/file/signin", 3s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().what, lock_failure::kind::io);
  EXPECT_NE(lock.error().text.find("os error"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(SigninFolder, LinkedOrForeignFolderIsRefused) {
  fs::create_directories(root + "/real");
  fs::create_symlink(root + "/real", dir);
  auto linked = take_device_lock(dir, 3s);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().what, lock_failure::kind::io);
  EXPECT_FALSE(fs::exists(root + "/real/device.lock"));

  if (geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  std::string foreign = root + "/foreign";
  fs::create_directories(foreign);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  auto refused = take_device_lock(foreign, 3s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, lock_failure::kind::io);
  EXPECT_FALSE(fs::exists(foreign + "/device.lock"));
  write(foreign + "/signed-out-at", "5\n");
  EXPECT_EQ(read_signed_out_at(foreign), 0);
}

TEST_F(SigninFolder, LinkPlantedAsTheLockIsNeverFollowed) {
  fs::create_directories(dir);
  write(root + "/victim", "keep me");
  fs::create_symlink(root + "/victim", dir + "/device.lock");
  auto fresh = take_device_lock(dir, 100ms);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().what, lock_failure::kind::timeout);

  age(dir + "/device.lock", 21s);  // the link's own time: stale, so the link goes
  auto taken = take_device_lock(dir, 3s);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(fs::is_symlink(dir + "/device.lock"));
  EXPECT_EQ(read(root + "/victim"), "keep me");
}

TEST_F(SigninFolder, ReleaseAfterATakeoverKeepsTheSuccessorsLock) {
  auto first = take_device_lock(dir, 3s);
  ASSERT_TRUE(first);
  age(dir + "/device.lock", 21s);  // held past the stale age, say by a slow logout call
  auto second = take_device_lock(dir, 3s);
  ASSERT_TRUE(second);
  release_device_lock(*first);
  EXPECT_TRUE(fs::exists(dir + "/device.lock"));
  release_device_lock(*second);
  EXPECT_FALSE(fs::exists(dir + "/device.lock"));
}

}  // namespace
}  // namespace velto::signin
