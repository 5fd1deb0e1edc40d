#include "shared-signin/src/signin_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "shared-signin/src/record.hpp"
#include "src/common/unique_fd.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/unit/comma_locale.hpp"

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

  // How many seconds ago the file's (or link's) time lies.
  static std::int64_t seconds_old(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - info.st_mtim.tv_sec;
  }
  static ino_t inode(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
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

// A stale lock that cannot be removed (here a folder of that name) is still held: the caller waits its
// time and hears the lock is held, instead of retrying for ever.
TEST_F(SigninFolder, StaleLockThatCannotBeRemovedTimesOut) {
  fs::create_directories(dir + "/device.lock");
  age(dir + "/device.lock", 21s);
  auto taking = std::async(std::launch::async, [this] { return take_device_lock(dir, 100ms); });
  if (taking.wait_for(10s) != std::future_status::ready) {
    fs::remove(dir + "/device.lock");  // lets the stuck caller go, so the test fails instead of hanging
    FAIL() << "the caller never gave up on a lock it could not remove";
  }
  auto taken = taking.get();
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().what, lock_failure::kind::timeout);
  EXPECT_TRUE(fs::is_directory(dir + "/device.lock"));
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

// Another app is judging the lock file right now: a stale one is left to it for as long as it judges.
TEST_F(SigninFolder, AStaleLockIsLeftAloneWhileAnotherHoldsTheFoldersLock) {
  const std::string lock = dir + "/device.lock";
  fs::create_directories(dir);
  write(lock, "1\n");
  age(lock, 21s);
  {
    unique_fd judge(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(judge);
    ASSERT_EQ(flock(judge.get(), LOCK_EX | LOCK_NB), 0);
    auto taken = take_device_lock(dir, 100ms);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().what, lock_failure::kind::timeout);
    EXPECT_EQ(read(lock), "1\n");
  }
  EXPECT_TRUE(take_device_lock(dir, 0ms));  // the judge has let go
}

// Stands in for the flock of a file system that refuses it on a folder, as NFS does for one opened
// read-only.
struct flock_refused {
  static inline int error = EBADF;
  static inline std::atomic<int> calls{0};
  static int call(int, int) {
    ++calls;
    errno = error;
    return -1;
  }
  explicit flock_refused(int e) : before(use_flock(call)) {
    error = e;
    calls = 0;
  }
  ~flock_refused() { use_flock(before); }
  flock_call before;
};

// A lock is still let go, a stale one taken over, a fresh one or one that cannot be removed waited out,
// a successor's lock outlives a late release, a judge's file stands in for the folder's lock, and
// nothing made on the way stays behind.
TEST_F(SigninFolder, WhereTheFolderLockIsRefusedTheLockStillHoldsOneAtATime) {
  const std::string lock = dir + "/device.lock";
  const std::string pid = std::to_string(getpid()) + "\n";
  for (int error : {EBADF, ENOLCK, EINVAL}) {
    SCOPED_TRACE(strerror(error));
    fs::remove_all(dir);
    flock_refused refused(error);

    auto first = take_device_lock(dir, 0ms);
    ASSERT_TRUE(first);
    release_device_lock(*first);
    EXPECT_FALSE(fs::exists(lock));

    write(lock, "1\n");
    auto fresh = take_device_lock(dir, 100ms);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().what, lock_failure::kind::timeout);
    EXPECT_EQ(read(lock), "1\n");

    age(lock, 21s);
    auto taken = take_device_lock(dir, 0ms);
    ASSERT_TRUE(taken);
    EXPECT_EQ(read(lock), pid);
    age(lock, 21s);  // held past the stale age
    auto successor = take_device_lock(dir, 0ms);
    ASSERT_TRUE(successor);
    const ino_t successors = inode(lock);
    release_device_lock(*taken);
    EXPECT_EQ(inode(lock), successors);
    release_device_lock(*successor);
    EXPECT_FALSE(fs::exists(lock));

    fs::create_directories(lock);
    age(lock, 21s);
    auto stuck = std::async(std::launch::async, [this] { return take_device_lock(dir, 100ms); });
    if (stuck.wait_for(10s) != std::future_status::ready) {
      fs::remove(lock);  // lets the stuck caller go, so the test fails instead of hanging
      FAIL() << "the caller never gave up on a lock it could not remove";
    }
    auto outcome = stuck.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().what, lock_failure::kind::timeout);
    EXPECT_TRUE(fs::is_directory(lock));
    fs::remove(lock);

    // Left by a judge that ended half-way: while fresh another app may be judging, once stale it goes.
    write(lock, "1\n");
    age(lock, 21s);
    write(dir + "/device.lock.judge", "");
    auto judged = take_device_lock(dir, 100ms);
    ASSERT_FALSE(judged);
    EXPECT_EQ(judged.error().what, lock_failure::kind::timeout);
    EXPECT_EQ(read(lock), "1\n");
    age(dir + "/device.lock.judge", 21s);
    auto cleared = take_device_lock(dir, 3s);
    ASSERT_TRUE(cleared);
    release_device_lock(*cleared);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_GT(refused.calls, 0);  // the stand-in was asked, not the kernel
  }
}

// Every contender found the same stale file at once; each winner holds until every other contender has
// had its try, so two winners in one round are two holders at the same time. The same where the
// folder's lock is refused.
TEST_F(SigninFolder, OneStaleLockIsTakenOverByExactlyOneOfManyContenders) {
  constexpr int contenders = 8;
  constexpr int rounds = 300;
  fs::create_directories(dir);
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "folder lock refused" : "folder lock granted");
    std::optional<flock_refused> refused;
    if (refuse) refused.emplace(ENOLCK);
    int rounds_with_two_holders = 0;
    int rounds_with_none = 0;
    for (int round = 0; round < rounds; ++round) {
      write(dir + "/device.lock", "1\n");
      age(dir + "/device.lock", 21s);
      std::barrier start(contenders);
      std::atomic<int> winners{0};
      std::atomic<int> tried{0};
      {
        std::vector<std::jthread> racing;
        for (int i = 0; i < contenders; ++i)
          racing.emplace_back([&] {
            start.arrive_and_wait();
            auto lock = take_device_lock(dir, 0ms);
            if (lock) ++winners;
            ++tried;
            while (tried.load() < contenders) std::this_thread::yield();
          });
      }
      if (winners > 1) ++rounds_with_two_holders;
      if (winners == 0) ++rounds_with_none;
      ASSERT_FALSE(fs::exists(dir + "/device.lock")) << "round " << round;
    }
    EXPECT_EQ(rounds_with_two_holders, 0);
    EXPECT_EQ(rounds_with_none, 0);
    EXPECT_FALSE(fs::exists(dir + "/device.lock.judge"));
  }
}

// The holder's file is 19 s old when the contender starts waiting: left alone it would turn stale
// within the wait. The short renewal period stands in for a hold across slow platform calls.
TEST_F(SigninFolder, AHoldLongerThanTheStaleAgeIsNotTakenAndItsRenewalEndsWithIt) {
  auto held = take_device_lock(dir, 3s, 50ms);
  ASSERT_TRUE(held);
  const std::string lock = dir + "/device.lock";
  const ino_t ours = inode(lock);
  age(lock, 19s);
  auto contender = take_device_lock(dir, 2s);
  ASSERT_FALSE(contender);
  EXPECT_EQ(contender.error().what, lock_failure::kind::timeout);
  EXPECT_EQ(inode(lock), ours);
  EXPECT_LT(seconds_old(lock), 5);

  // The released guard's own file, still reachable under a second name.
  ASSERT_EQ(link(lock.c_str(), (root + "/kept").c_str()), 0);
  release_device_lock(*held);
  EXPECT_FALSE(fs::exists(lock));
  age(root + "/kept", 100s);
  // Another holder renewing every 20 ms; by the time it has renewed its file five times, a released
  // guard still renewing every 50 ms would have touched its own.
  auto next = take_device_lock(dir, 3s, 20ms);
  ASSERT_TRUE(next);
  for (int renewed = 0; renewed < 5; ++renewed) {
    age(lock, 100s);
    while (seconds_old(lock) > 50) std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(seconds_old(root + "/kept"), 99);
}

// GTK sets the process locale from the desktop; the sign-in folder's failures stay in the C locale's
// words all the same.
TEST_F(SigninFolder, FailuresReadInPlainEnglishUnderAGermanLocale) {
  write(root + "/file", "x");
  unsetenv("LANGUAGE");  // it would outrank the locale's messages
  test_locale::comma_locale german(root + "/locale");
  ASSERT_TRUE(german.active());
  if (std::string(strerror(ENOTDIR)) == "Not a directory")
    ADD_FAILURE() << "no German messages installed (Debian package libc-l10n): the check proves nothing";
  struct row {
    std::string folder;
    std::string text;
  } rows[] = {
      {root + "/file/signin", "Not a directory (os error 20)"},
      {root + "/" + std::string(300, 'n'), "File name too long (os error 36)"},
  };
  for (const auto& r : rows) {
    auto lock = take_device_lock(r.folder, 3s);
    ASSERT_FALSE(lock) << r.folder;
    EXPECT_EQ(lock.error().what, lock_failure::kind::io);
    EXPECT_EQ(lock.error().text, r.text) << r.folder;
  }
}

}  // namespace
}  // namespace velto::signin
