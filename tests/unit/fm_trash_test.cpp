// The trash and the moves that end in it, on GIO's real trash in a temporary HOME. GLib reads HOME
// and XDG_DATA_HOME once, at its first use, so they are set in main before anything touches GLib.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "src/file_manager/commands.hpp"
#include "tests/support/file_manager_calls.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using nlohmann::json;
using velto::test::temp_tree;
namespace fm = velto::file_manager;
namespace fs = std::filesystem;

using velto::test::failure;
constexpr std::string_view panel = velto::test::file_manager_panel;

temp_tree* home_tree = nullptr;
const char* self_path = nullptr;
bool mounted = false;

std::string home() {
  return home_tree->at("home");
}
std::string trashed(const std::string& name) {
  return home() + "/.local/share/Trash/files/" + name;
}
std::string trash_info(const std::string& name) {
  return temp_tree::read(home() + "/.local/share/Trash/info/" + name + ".trashinfo");
}

TEST(fm_trash, trashes_each_path_in_order_with_its_record) {
  const std::string a = home_tree->file("home/work/a.txt", "a");
  const std::string b = home_tree->dir("home/work/folder b");
  EXPECT_EQ(fm::fm_trash(panel, {a, b}), fw::reply(json{{"done", 2}}));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(temp_tree::read(trashed("a.txt")), "a");
  EXPECT_TRUE(fs::is_directory(trashed("folder b")));
  const std::string info = trash_info("a.txt");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + a + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
  EXPECT_EQ(fm::fm_trash(panel, {}), fw::reply(json{{"done", 0}}));
}

TEST(fm_trash, stops_at_the_first_failure_keeping_what_went_before) {
  const std::string c = home_tree->file("home/work/c.txt", "c");
  const std::string after = home_tree->file("home/work/after.txt", "after");
  auto reply = fm::fm_trash(panel, {c, home() + "/work/missing", after});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Error during a `trash` operation: ")) << reply.error();
  EXPECT_TRUE(fs::exists(trashed("c.txt")));
  EXPECT_TRUE(fs::exists(after));
  EXPECT_EQ(fm::fm_trash(panel, {std::string("x\0", 2)}), failure("Invalid argument (os error 22)"));
}

// The folder on another file system: /dev/shm when it is one, else a tmpfs of our own, mounted in a
// mount namespace of this test's own (as root; the test runs itself again there).
std::optional<std::string> other_file_system(std::string& skip_reason) {
  struct stat home_st, shm_st;
  stat(home().c_str(), &home_st);
  if (stat("/dev/shm", &shm_st) == 0 && shm_st.st_dev != home_st.st_dev && access("/dev/shm", W_OK) == 0) {
    std::string dir = "/dev/shm/velto-move-XXXXXX";
    if (mkdtemp(dir.data())) return dir;
  }
  if (getenv("VELTO_IN_MOUNT_NAMESPACE")) {
    const std::string dir = home_tree->dir("tmpfs");
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16m") == 0) {
      mounted = true;
      return dir;
    }
    skip_reason = "tmpfs could not be mounted";
  } else {
    skip_reason = "no second file system: /dev/shm shares HOME's, and no mount namespace";
  }
  return std::nullopt;
}

// Runs this one test again under `unshare -m`; true when it ran there (and passed or failed there).
// A container may forbid the namespace: then it does not run.
bool ran_in_mount_namespace(const char* test) {
  if (getenv("VELTO_IN_MOUNT_NAMESPACE") || geteuid() != 0 ||
      system("unshare -m --propagation private true 2>/dev/null") != 0)
    return false;
  const std::string command = std::string("VELTO_IN_MOUNT_NAMESPACE=1 unshare -m --propagation private '") +
                              self_path + "' --gtest_filter='" + test + "'";
  EXPECT_EQ(system(command.c_str()), 0) << "in the mount namespace";
  return true;
}

TEST(fm_move, across_file_systems_copies_then_trashes_the_source) {
  std::string skip;
  auto other = other_file_system(skip);
  if (!other) {
    if (ran_in_mount_namespace("fm_move.across_file_systems_copies_then_trashes_the_source")) return;
    GTEST_SKIP() << skip;
  }
  // From HOME out: the copy there, the source in the home trash with its record.
  const std::string source = home_tree->dir("home/work/album");
  home_tree->file("home/work/album/song.ogg", "la la");
  EXPECT_EQ(fm::fm_move(panel, {source}, *other), fw::reply(json{{"done", 1}}));
  EXPECT_EQ(temp_tree::read(*other + "/album/song.ogg"), "la la");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(temp_tree::read(trashed("album") + "/song.ogg"), "la la");
  EXPECT_NE(trash_info("album").find("Path=" + source + "\n"), std::string::npos);

  // Into HOME from a system mount, which GIO will not trash: the copy stays and so does the source.
  const std::string back = *other + "/album/song.ogg";
  EXPECT_EQ(fm::fm_move(panel, {back}, home() + "/work"),
            failure("Error during a `trash` operation: Trashing on system internal mounts is not supported"));
  EXPECT_EQ(temp_tree::read(home() + "/work/song.ogg"), "la la");
  EXPECT_EQ(temp_tree::read(back), "la la");
  if (mounted) {
    umount2(other->c_str(), MNT_DETACH);
  } else {
    fs::remove_all(*other);
  }
}

}  // namespace

int main(int argc, char** argv) {
  self_path = argv[0];
  temp_tree tree;
  home_tree = &tree;
  const std::string home_dir = tree.dir("home");
  setenv("HOME", home_dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (home_dir + "/.local/share").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
