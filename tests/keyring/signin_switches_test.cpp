// The two sign-in switches of the real program: their one line, its stream and the exit code, with no
// display and no window. Runs in the session's keyring (one entry, shared with the other keyring tests).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared-signin/src/keyring_entry.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "src/main/signin_settings.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/run_to_end.hpp"

namespace velto::signin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string program = std::string(VELTO_BUILD_DIR) + "/velto-system-monitor";
const std::string record = R"({"v":1,"user_id":"alice","refresh_token":"aaaaaaaaaaaaaaaa","updated_at":1})";
const std::string unreachable_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";

class Switches : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_folder("velto-switches") + "/signin";
    ASSERT_TRUE(vault_delete(vault_entry_ids()));
  }
  void TearDown() override {
    (void)vault_delete(vault_entry_ids());
    fs::remove_all(fs::path(dir).parent_path());
  }

  // The program under `name` with these arguments; sharing off, to show the switches do not read it.
  test::finished_run run(std::vector<std::string> args, std::vector<std::string> extra = {},
                         bool no_network = false) {
    std::vector<std::string> set = {"VELTO_SIGNIN_DIR=" + dir, "VELTO_SHARED_SIGNIN=0"};
    set.insert(set.end(), extra.begin(), extra.end());
    if (!no_network) return test::run_to_end(program, args, set, {"DISPLAY", "WAYLAND_DISPLAY"});
    // The sign-out tells the platform: in a network namespace of its own that call fails at once and
    // sends nothing off this machine. The session bus is a socket file, still reachable.
    std::vector<std::string> wrapped = {"unshare", "-n", "--", program};
    wrapped.insert(wrapped.end(), args.begin() + 1, args.end());
    return test::run_to_end("/usr/bin/unshare", wrapped, set, {"DISPLAY", "WAYLAND_DISPLAY"});
  }

  bool stored() {
    auto text = vault_read(vault_entry_ids());
    return text && *text;
  }

  std::string dir;
};

TEST_F(Switches, StateLine) {
  auto nothing = run({"velto-system-monitor", "--velto-signin-state"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.out, "shared sign-in: signed out\n");
  EXPECT_EQ(nothing.err, "");

  ASSERT_TRUE(vault_write(vault_entry_ids(), record));
  auto in = run({"velto-system-monitor", "--velto-signin-state"});
  EXPECT_EQ(in.exit_code, 0);
  EXPECT_EQ(in.out, "shared sign-in: signed in\n");

  auto no_keyring = run({"velto-system-monitor", "--velto-signin-state"}, {unreachable_bus});
  EXPECT_EQ(no_keyring.exit_code, 0);
  EXPECT_EQ(no_keyring.out, "shared sign-in: signed out\n");

  ASSERT_TRUE(
      vault_write(vault_entry_ids(), R"({"v":2,"user_id":"alice","refresh_token":"aaaaaaaaaaaaaaaa"})"));
  EXPECT_EQ(run({"velto-system-monitor", "--velto-signin-state"}).out, "shared sign-in: signed out\n");
}

TEST_F(Switches, StateWinsOverSignOutInEitherOrder) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), record));
  for (auto args :
       {std::vector<std::string>{"velto-system-monitor", "--velto-signout", "--velto-signin-state"},
        std::vector<std::string>{"velto-system-monitor", "--velto-signin-state", "--velto-signout"}}) {
    auto both = run(args);
    EXPECT_EQ(both.exit_code, 0);
    EXPECT_EQ(both.out, "shared sign-in: signed in\n");
    EXPECT_EQ(both.err, "");
  }
  EXPECT_TRUE(stored());
  EXPECT_EQ(read_signed_out_at(dir), 0);
}

TEST_F(Switches, SignOutLines) {
  auto nothing = run({"velto-system-monitor", "--velto-signout"});
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.out, "shared sign-in: signed out (no record)\n");
  EXPECT_EQ(nothing.err, "");
  auto first = read_signed_out_at(dir);
  EXPECT_GT(first, 0);  // raised even with nothing stored

  // Under the switch's name: the program name takes part in the scan like any argument.
  auto named = run({"--velto-signout"});
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_EQ(named.out, "shared sign-in: signed out (no record)\n");
  EXPECT_GT(read_signed_out_at(dir), first);
  first = read_signed_out_at(dir);

  if (geteuid() != 0) GTEST_SKIP() << "a network namespace for the logout call needs root";
  ASSERT_TRUE(vault_write(vault_entry_ids(), record));
  auto removed = run({"velto-system-monitor", "--velto-signout"}, {}, true);
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "shared sign-in: signed out (record removed)\n");
  EXPECT_EQ(removed.err, "");
  EXPECT_FALSE(stored());
  EXPECT_GT(read_signed_out_at(dir), first);
}

TEST_F(Switches, SignOutFailuresLeaveRecordAndMarker) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), record));
  auto no_vault = run({"velto-system-monitor", "--velto-signout"}, {unreachable_bus});
  EXPECT_EQ(no_vault.exit_code, 2);
  EXPECT_EQ(no_vault.out, "");
  EXPECT_EQ(no_vault.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_EQ(read_signed_out_at(dir), 0);

  fs::create_directories(dir);
  std::ofstream(dir + "/device.lock") << "1\n";  // held by another app, just now
  auto busy = run({"velto-system-monitor", "--velto-signout"});
  EXPECT_EQ(busy.exit_code, 2);
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(busy.err, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_GE(busy.took, 2900ms);
  EXPECT_TRUE(stored());
  EXPECT_EQ(read_signed_out_at(dir), 0);
}

TEST_F(Switches, OnlyTheWholeArgumentCounts) {
  ASSERT_TRUE(vault_write(vault_entry_ids(), record));
  for (const char* near :
       {"--velto-signout=1", "--VELTO-SIGNOUT", "--velto-signin-state=yes", "velto-signout"}) {
    // Not a switch: the program goes on to open its windows, which it cannot here.
    auto started = run({"velto-system-monitor", near});
    EXPECT_NE(started.exit_code, 0) << near;
    EXPECT_EQ(started.out, "") << near;
    EXPECT_EQ(started.err.find("shared sign-in"), std::string::npos) << near;
  }
  EXPECT_TRUE(stored());
}

}  // namespace
}  // namespace velto::signin
