#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/common/os_error.hpp"
#include "src/file_manager/commands.hpp"
#include "src/file_manager/copy.hpp"
#include "src/file_manager/names.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/file_manager_calls.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using nlohmann::json;
using velto::test::temp_tree;
namespace fm = velto::file_manager;
namespace fs = std::filesystem;

using velto::test::failure;
constexpr std::string_view panel = velto::test::file_manager_panel;

fw::reply path_reply(const std::string& path) {
  return json{{"path", path}};
}
fw::reply done(std::size_t n) {
  return json{{"done", n}};
}

TEST(free_names, numbered_variants) {
  struct row {
    const char *path, *second;
  };
  const row rows[] = {
      {"/d/report.txt", "/d/report (2).txt"},
      {"/d/archive.tar.gz", "/d/archive.tar (2).gz"},
      {"/d/.bashrc", "/d/.bashrc (2)"},
      {"/d/notes.", "/d/notes (2)."},
      {"/d/Makefile", "/d/Makefile (2)"},
      {"/d/bad\xFF.TXT", "/d/bad\xEF\xBF\xBD (2).TXT"},
      {"/d/sub/", "/d/sub (2)"},
  };
  for (const row& r : rows) EXPECT_EQ(fm::numbered_variant(r.path, 2), r.second) << r.path;
  EXPECT_EQ(fm::numbered_variant("/d/report.txt", 9999), "/d/report (9999).txt");
}

TEST(free_names, the_first_free_one_and_none_past_the_last) {
  temp_tree t;
  t.file("report.txt");
  t.file("report (2).txt");
  t.file("report (3).txt");
  EXPECT_EQ(fm::free_destination(t.at("other.txt")), t.at("other.txt"));
  EXPECT_EQ(fm::free_destination(t.at("report.txt")), t.at("report (4).txt"));
  EXPECT_EQ(fm::free_destination(t.at("report.txt"), 3), failure("File exists (os error 17)"));
  // A broken link is not taken for the check, but creating never goes through it.
  t.link("dangling", t.at("elsewhere"));
  EXPECT_EQ(fm::free_destination(t.at("dangling")), t.at("dangling"));
}

TEST(fm_new_file, creates_empty_files_at_free_names) {
  temp_tree t;
  t.file("report.txt", "keep");
  t.file("report (2).txt", "keep 2");
  t.dir("report (3).txt");
  EXPECT_EQ(fm::fm_new_file(panel, t.at("new.txt")), path_reply(t.at("new.txt")));
  EXPECT_EQ(fm::fm_new_file(panel, t.at("report.txt")), path_reply(t.at("report (4).txt")));
  EXPECT_EQ(temp_tree::read(t.at("report.txt")), "keep");
  EXPECT_EQ(temp_tree::read(t.at("report (4).txt")), "");

  // Over a broken link: nothing is written where the link points; the next name is taken instead.
  const std::string target = t.at("outside-target");
  t.link("link.txt", target);
  EXPECT_EQ(fm::fm_new_file(panel, t.at("link.txt")), path_reply(t.at("link (2).txt")));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(t.at("link.txt")));

  EXPECT_EQ(fm::fm_new_file(panel, t.at("missing/x.txt")), failure(velto::os_error_text(ENOENT)));
  EXPECT_EQ(fm::fm_new_file(panel, t.at("x") + std::string("\0", 1)), failure(velto::os_error_text(EINVAL)));
  EXPECT_FALSE(fs::exists(t.at("x")));
}

TEST(fm_mkdir, creates_missing_parents_and_takes_free_names) {
  temp_tree t;
  EXPECT_EQ(fm::fm_mkdir(panel, t.at("a/b/c")), path_reply(t.at("a/b/c")));
  EXPECT_TRUE(fs::is_directory(t.at("a/b/c")));
  EXPECT_EQ(fm::fm_mkdir(panel, t.at("a/b/c")), path_reply(t.at("a/b/c (2)")));
  t.link("a/gone", t.at("nowhere"));
  EXPECT_EQ(fm::fm_mkdir(panel, t.at("a/gone")), path_reply(t.at("a/gone (2)")));
  EXPECT_FALSE(fs::exists(t.at("nowhere")));
  t.file("file");
  EXPECT_EQ(fm::fm_mkdir(panel, t.at("file/sub")), failure(velto::os_error_text(ENOTDIR)));
}

TEST(fm_rename, renames_within_the_folder_and_never_replaces) {
  temp_tree t;
  const std::string a = t.file("a.txt", "a");
  t.file("planted.txt", "planted");
  t.link("broken", t.at("nowhere"));
  struct row {
    const char* name;
    fw::reply expected;
  };
  const fw::reply exists = failure("a file with this name already exists");
  const row rows[] = {
      {"", failure("invalid name")},
      {"x/y", failure("invalid name")},
      {"/", failure("invalid name")},
      {"a.txt", exists},
      {"..", exists},
      {".", exists},
      {"planted.txt", exists},
  };
  for (const row& r : rows) EXPECT_EQ(fm::fm_rename(panel, a, r.name), r.expected) << r.name;
  EXPECT_EQ(fm::fm_rename(panel, a, std::string("b\0", 2)), failure("invalid name"));
  EXPECT_EQ(temp_tree::read(t.at("planted.txt")), "planted");

  // A broken link on the new name is not taken by the check, and still never replaced.
  EXPECT_EQ(fm::fm_rename(panel, a, "broken"), exists);
  EXPECT_TRUE(fs::is_symlink(t.at("broken")));
  EXPECT_EQ(temp_tree::read(a), "a");

  EXPECT_EQ(fm::fm_rename(panel, a, "b.txt"), path_reply(t.at("b.txt")));
  EXPECT_EQ(temp_tree::read(t.at("b.txt")), "a");
  EXPECT_EQ(fm::fm_rename(panel, t.at("gone"), "c"), failure(velto::os_error_text(ENOENT)));
}

// When a stand-in makes someone else's file appear on the new name: never, as the flag is refused, or
// just before the plain rename that follows a look at the name.
enum class taken { never, when_refused, at_the_plain_rename };

// Stands in for the renameat2 of a file system that refuses RENAME_NOREPLACE, as FUSE mounts and NFS do:
// the call with the flag fails with `error`, a plain one renames.
struct flag_refused {
  static inline int error = EINVAL;
  static inline taken planting = taken::never;
  static inline bool planted = false;
  static int call(int from_at, const char* from, int to_at, const char* to, unsigned int flags) {
    if (planting == (flags == 0 ? taken::at_the_plain_rename : taken::when_refused)) {
      const int fd = openat(to_at, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      planted = fd >= 0 && write(fd, "planted", 7) == 7;
      if (fd >= 0) close(fd);
    }
    if (flags == 0) return renameat2(from_at, from, to_at, to, 0);
    errno = error;
    return -1;
  }
  explicit flag_refused(int e, taken when = taken::never) : before(fm::use_renameat2(call)) {
    error = e;
    planting = when;
    planted = false;
  }
  ~flag_refused() { fm::use_renameat2(before); }
  fm::renameat2_call before;
};

void put(const std::string& path, std::string_view content = "") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Rename and move where renameat2 refuses its flag, in the folder `at`. `disk` is the same folder seen
// past any mount, where inode numbers are the disk's own: an entry that keeps its number was renamed,
// not copied.
void renames_without_the_flag(const std::string& at, const std::string& disk) {
  const std::string a = at + "/a.txt";
  put(a, "a");
  put(at + "/planted.txt", "planted");
  ASSERT_EQ(symlink("nowhere", (at + "/broken").c_str()), 0);
  fs::create_directories(at + "/d");
  put(at + "/folder/x", "x");
  const fw::reply exists = failure("a file with this name already exists");

  EXPECT_EQ(fm::fm_rename(panel, a, "planted.txt"), exists);
  EXPECT_EQ(fm::fm_rename(panel, a, "broken"), exists);
  EXPECT_EQ(temp_tree::read(at + "/planted.txt"), "planted");
  EXPECT_TRUE(fs::is_symlink(at + "/broken"));
  EXPECT_EQ(fm::fm_rename(panel, a, "b.txt"), path_reply(at + "/b.txt"));
  EXPECT_EQ(temp_tree::read(at + "/b.txt"), "a");
  EXPECT_EQ(fm::fm_rename(panel, at + "/gone", "c"), failure(velto::os_error_text(ENOENT)));

  const ino_t file = inode_of(disk + "/b.txt"), folder = inode_of(disk + "/folder");
  EXPECT_EQ(fm::fm_move(panel, {at + "/b.txt", at + "/folder"}, at + "/d"), done(2));
  EXPECT_FALSE(fs::exists(at + "/b.txt"));
  EXPECT_EQ(inode_of(disk + "/d/b.txt"), file);
  EXPECT_EQ(inode_of(disk + "/d/folder"), folder);
  EXPECT_EQ(temp_tree::read(at + "/d/folder/x"), "x");
  // Into the folder it lies in: the next free name, by a rename as well.
  EXPECT_EQ(fm::fm_move(panel, {at + "/d/b.txt"}, at + "/d"), done(1));
  EXPECT_EQ(inode_of(disk + "/d/b (2).txt"), file);
}

TEST(rename_without_the_flag, falls_back_to_a_link_or_a_checked_rename) {
  for (int error : {EINVAL, ENOSYS}) {
    temp_tree t;
    flag_refused refused(error);
    renames_without_the_flag(t.at(), t.at());
  }
  // An answer that says nothing about the flag is the rename's own.
  temp_tree t;
  const std::string a = t.file("a", "a");
  flag_refused refused(EXDEV);
  EXPECT_EQ(fm::fm_rename(panel, a, "b"), failure(velto::os_error_text(EXDEV)));
  EXPECT_TRUE(fs::exists(a));
}

enum class entry_kind { file, symlink, broken_symlink, folder };

std::string make_entry(const temp_tree& t, entry_kind kind, const std::string& name) {
  switch (kind) {
    case entry_kind::file:
      return t.file(name, "mine");
    case entry_kind::symlink:
      return t.link(name, t.file("target", "target"));
    case entry_kind::broken_symlink:
      return t.link(name, t.at("nowhere"));
    case entry_kind::folder:
      t.file(name + "/x", "x");
      return t.at(name);
  }
  return {};
}

// Without the flag nothing on the new name is replaced, not even what appears there after the commands'
// own look at it: a file or a link gets its new name as a hard link, which fails on anything there.
TEST(rename_without_the_flag, never_replaces_what_appears_on_the_new_name) {
  struct row {
    const char* what;
    entry_kind kind;
    taken when;
    std::string refusal;  // empty: renamed
  };
  const std::string exists = "a file with this name already exists";
  const row rows[] = {
      {"file, free", entry_kind::file, taken::never, ""},
      {"file, taken when refused", entry_kind::file, taken::when_refused, exists},
      {"file, taken after the look", entry_kind::file, taken::at_the_plain_rename, ""},
      {"link, free", entry_kind::symlink, taken::never, ""},
      {"link, taken when refused", entry_kind::symlink, taken::when_refused, exists},
      {"link, taken after the look", entry_kind::symlink, taken::at_the_plain_rename, ""},
      {"broken link, free", entry_kind::broken_symlink, taken::never, ""},
      {"broken link, taken when refused", entry_kind::broken_symlink, taken::when_refused, exists},
      {"broken link, taken after the look", entry_kind::broken_symlink, taken::at_the_plain_rename, ""},
      // A folder still goes by a look and a rename, which fails over a file.
      {"folder, free", entry_kind::folder, taken::never, ""},
      {"folder, taken when refused", entry_kind::folder, taken::when_refused, exists},
      {"folder, taken after the look", entry_kind::folder, taken::at_the_plain_rename,
       velto::os_error_text(ENOTDIR)},
  };
  // The entry is at exactly one of the names, and what was planted is still there.
  auto check = [](const row& r, const fw::reply& reply, const fw::reply& success, const std::string& from,
                  const std::string& to, ino_t entry) {
    const bool renamed = r.refusal.empty();
    EXPECT_EQ(reply, renamed ? success : failure(r.refusal)) << r.what;
    EXPECT_EQ(inode_of(renamed ? to : from), entry) << r.what;
    EXPECT_EQ(fs::symlink_status(renamed ? from : to).type(),
              renamed ? fs::file_type::not_found : fs::file_type::regular)
        << r.what;
    if (r.when == taken::when_refused) {
      EXPECT_TRUE(flag_refused::planted) << r.what;
    }
    if (flag_refused::planted) {
      EXPECT_EQ(temp_tree::read(to), "planted") << r.what;
    }
  };
  for (const row& r : rows) {
    temp_tree t;
    const std::string from = make_entry(t, r.kind, "entry");
    const ino_t entry = inode_of(from);
    flag_refused refused(EINVAL, r.when);
    check(r, fm::fm_rename(panel, from, "new"), path_reply(t.at("new")), from, t.at("new"), entry);
  }
  // The same for a move within the file system; a refused rename would make it copy instead.
  for (const row& r : rows) {
    if (!r.refusal.empty()) continue;
    temp_tree t;
    const std::string from = make_entry(t, r.kind, "entry");
    const ino_t entry = inode_of(from);
    t.dir("d");
    flag_refused refused(EINVAL, r.when);
    check(r, fm::fm_move(panel, {from}, t.at("d")), done(1), from, t.at("d/entry"), entry);
  }
}

// A folder of the test's own made append-only for the test's time: entries can be added, none removed.
// Needs root and a file system that keeps the attribute (ext4, XFS, Btrfs).
class append_only {
 public:
  explicit append_only(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    set_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           ioctl(fd_, FS_IOC_SETFLAGS, &(flags |= FS_APPEND_FL)) == 0;
  }
  ~append_only() {
    int flags = 0;
    if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0)
      ioctl(fd_, FS_IOC_SETFLAGS, &(flags &= ~FS_APPEND_FL));
    if (fd_ >= 0) close(fd_);
  }
  append_only(const append_only&) = delete;
  append_only& operator=(const append_only&) = delete;
  explicit operator bool() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

// The old name cannot be removed once the new link is made: the link goes again, and the entry keeps
// its one name.
TEST(rename_without_the_flag, an_old_name_that_cannot_go_keeps_the_entry_where_it_was) {
  temp_tree t;
  const std::string from = t.file("kept/a", "a");
  t.dir("d");
  append_only kept(t.at("kept"));
  if (!kept) GTEST_SKIP() << "the append-only attribute cannot be set here";
  flag_refused refused(EINVAL);
  EXPECT_EQ(fm::rename_no_replace(from, t.at("d/a")), EPERM);
  EXPECT_EQ(temp_tree::read(from), "a");
  EXPECT_EQ(fs::symlink_status(t.at("d/a")).type(), fs::file_type::not_found);
}

TEST(rename_without_the_flag, where_the_flag_works_it_is_always_asked_for) {
  static std::vector<unsigned int> flags;
  const auto before = fm::use_renameat2([](int a, const char* f, int b, const char* to, unsigned int fl) {
    flags.push_back(fl);
    return renameat2(a, f, b, to, fl);
  });
  temp_tree t;
  const std::string a = t.file("a", "a");
  t.dir("d");
  EXPECT_EQ(fm::fm_rename(panel, a, "b"), path_reply(t.at("b")));
  EXPECT_EQ(fm::fm_move(panel, {t.at("b")}, t.at("d")), done(1));
  fm::use_renameat2(before);
  EXPECT_EQ(flags, (std::vector<unsigned int>{RENAME_NOREPLACE, RENAME_NOREPLACE}));
}

// A real FUSE mount, which refuses RENAME_NOREPLACE with EINVAL. Root can mount one wherever the
// machine has /dev/fuse; elsewhere the test is skipped.
class bindfs_mount : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    if (system("command -v bindfs >/dev/null") != 0) GTEST_SKIP() << "no bindfs";
    const std::string command = "bindfs '" + disk_ + "' '" + mount_ + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    mounted_ = true;
  }
  void TearDown() override {
    if (!mounted_) return;
    if (umount2(mount_.c_str(), 0) != 0) {
      EXPECT_EQ(system(("fusermount -u '" + mount_ + "'").c_str()), 0) << "still mounted: " << mount_;
    }
  }
  temp_tree tree_;
  std::string disk_ = tree_.dir("disk"), mount_ = tree_.dir("mount");
  bool mounted_ = false;
};

TEST_F(bindfs_mount, rename_and_move_work_and_never_replace) {
  const std::string probe = mount_ + "/probe";
  put(probe);
  // The mount is what the test is about only while it refuses the flag.
  ASSERT_NE(renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, (mount_ + "/p2").c_str(), RENAME_NOREPLACE), 0);
  EXPECT_EQ(errno, EINVAL);
  fs::remove(probe);
  renames_without_the_flag(mount_, disk_);
}

TEST(fm_open, hands_the_path_to_the_opener_without_waiting) {
  velto::test::stand_ins bin;
  bin.add("xdg-open", "exit 3");
  bin.alone();
  EXPECT_EQ(fm::fm_open(panel, "/no/such/file"), fw::reply(json()));
  for (int i = 0; i < 200 && !bin.args_of("xdg-open"); ++i) usleep(20'000);
  EXPECT_EQ(bin.args_of("xdg-open"), (std::vector<std::string>{"/no/such/file"}));

  fs::remove(bin.dir() / "xdg-open");
  EXPECT_EQ(fm::fm_open(panel, "/x"), failure(velto::os_error_text(ENOENT)));
}

TEST(fm_copy, copies_under_free_names_with_content_and_mode) {
  temp_tree t;
  const std::string a = t.file("a.txt", "alpha");
  chmod(a.c_str(), 0640);
  t.dir("photos/2024");
  t.file("photos/2024/p.jpg", std::string(300'000, 'p'));
  t.link("photos/link-to-a", a);
  t.dir("photos-old");
  EXPECT_EQ(fm::fm_copy(panel, {a}, t.at()), done(1));
  EXPECT_EQ(temp_tree::read(t.at("a (2).txt")), "alpha");
  EXPECT_EQ(fs::status(t.at("a (2).txt")).permissions(), fs::perms(0640));

  EXPECT_EQ(fm::fm_copy(panel, {t.at("photos")}, t.at("photos-old")), done(1));
  EXPECT_EQ(temp_tree::read(t.at("photos-old/photos/2024/p.jpg")), std::string(300'000, 'p'));
  // Links are followed: the copy holds the content, not a link.
  EXPECT_FALSE(fs::is_symlink(t.at("photos-old/photos/link-to-a")));
  EXPECT_EQ(temp_tree::read(t.at("photos-old/photos/link-to-a")), "alpha");
  // A folder's copy makes the missing folders above it; a file's does not.
  EXPECT_EQ(fm::fm_copy(panel, {t.at("photos")}, t.at("new/deeper")), done(1));
  EXPECT_EQ(temp_tree::read(t.at("new/deeper/photos/2024/p.jpg")), std::string(300'000, 'p'));
  EXPECT_EQ(fm::fm_copy(panel, {a}, t.at("none/here")), failure(velto::os_error_text(ENOENT)));

  EXPECT_EQ(fm::fm_copy(panel, {}, t.at()), done(0));
}

TEST(fm_copy, keeps_execute_bits_and_copies_a_folder_reached_twice) {
  temp_tree t;
  const std::string tool = t.file("src/bin/tool", "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  t.file("src/shared/doc", "doc");
  t.link("src/one", t.at("src/shared"));
  t.link("src/two", t.at("src/shared"));
  t.dir("out");
  EXPECT_EQ(fm::fm_copy(panel, {t.at("src")}, t.at("out")), done(1));
  EXPECT_EQ(fs::status(t.at("out/src/bin/tool")).permissions(), fs::perms(0755));
  for (const char* name : {"shared", "one", "two"})
    EXPECT_EQ(temp_tree::read(t.at("out/src/") + name + "/doc"), "doc") << name;
}

// The name chosen for the copy's top is taken by a link before the copy comes to make it, as another
// user of a shared folder could do: nothing is written where the link leads.
TEST(copy_recursive, never_goes_through_a_link_on_the_name_chosen) {
  temp_tree t;
  t.file("src/sub/f", "f");
  t.file("one.txt", "1");
  const std::string theirs = t.dir("theirs");
  t.dir("out");
  t.link("out/src", theirs);
  t.link("out/one.txt", t.at("theirs/one.txt"));
  EXPECT_EQ(fm::copy_recursive(t.at("src"), t.at("out/src")), t.at("out/src (2)"));
  EXPECT_EQ(fm::copy_recursive(t.at("one.txt"), t.at("out/one.txt")), t.at("out/one (2).txt"));
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_EQ(temp_tree::read(t.at("out/src (2)/sub/f")), "f");
  EXPECT_EQ(temp_tree::read(t.at("out/one (2).txt")), "1");
}

TEST(fm_copy, refusals_before_anything_is_copied) {
  temp_tree t;
  const std::string photos = t.dir("photos");
  t.dir("photos/2024");
  t.file("photos/x", "x");
  t.link("into-photos", photos + "/2024");
  const std::string first = t.file("first.txt", "1");
  t.dir("out");
  const fw::reply into_itself = failure("cannot copy a folder into itself");
  struct row {
    const char* name;
    std::vector<std::string> sources;
    std::string dest;
    fw::reply expected;
  };
  const row rows[] = {
      {"by text", {photos}, photos + "/2024", into_itself},
      {"itself", {photos}, photos, into_itself},
      {"through ..", {photos}, t.at("out/../photos/2024"), into_itself},
      {"through a link", {photos}, t.at("into-photos"), into_itself},
      {"into a folder not made yet, through a link",
       {photos},
       t.at("into-photos") + "/new/deeper",
       into_itself},
      {"a root", {"/"}, t.at("out"), failure("bad source")},
      {"a path ending in ..", {photos + "/.."}, t.at("out"), failure("bad source")},
  };
  for (const row& r : rows) EXPECT_EQ(fm::fm_copy(panel, r.sources, r.dest), r.expected) << r.name;
  EXPECT_TRUE(fs::is_empty(photos + "/2024"));
  EXPECT_TRUE(fs::is_empty(t.at("out")));

  // The first source is copied, then "/" stops the command.
  EXPECT_EQ(fm::fm_copy(panel, {first, "/", photos}, t.at("out")), failure("bad source"));
  EXPECT_EQ(temp_tree::read(t.at("out/first.txt")), "1");
  EXPECT_FALSE(fs::exists(t.at("out/photos")));
}

TEST(fm_copy, sources_it_cannot_copy) {
  temp_tree t;
  t.dir("out");
  const std::string fifo = t.at("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(fm::fm_copy(panel, {fifo}, t.at("out")), failure(fm::not_a_regular_file));
  EXPECT_EQ(fm::fm_copy(panel, {t.link("broken", t.at("nowhere"))}, t.at("out")),
            failure(velto::os_error_text(ENOENT)));
  EXPECT_EQ(fm::fm_copy(panel, {t.at("missing")}, t.at("out")), failure(velto::os_error_text(ENOENT)));

  // A link back up the tree would copy forever.
  t.dir("cycle/inner");
  t.file("cycle/inner/f", "f");
  t.link("cycle/inner/up", t.at("cycle"));
  EXPECT_EQ(fm::fm_copy(panel, {t.at("cycle")}, t.at("out")), failure(velto::os_error_text(ELOOP)));
  EXPECT_LT(std::distance(fs::recursive_directory_iterator(t.at("out")), {}), 10);
}

// The source holds a link to the destination: on the way down the copy reaches the folder it is making,
// whose copy would grow as fast as it is walked.
TEST(fm_copy, a_link_to_the_destination_stops_at_the_copy_itself) {
  temp_tree t;
  const std::string out = t.dir("out");
  t.file("src/f", "f");
  t.link("src/to-out", out);
  EXPECT_EQ(fm::fm_copy(panel, {t.at("src")}, out), failure(velto::os_error_text(ELOOP)));
  EXPECT_LT(std::distance(fs::recursive_directory_iterator(out), {}), 10);
}

// A write that fails midway (the file-size limit stands in for a full disk): the file being written is
// removed, the one finished before it stays, and the sources are untouched. In a child, since the limit
// holds for the whole process.
TEST(fm_copy, a_failure_midway_leaves_no_partial_file) {
  temp_tree t;
  t.dir("src");
  t.file("src/a-small", "small");
  t.file("src/b-big", std::string(1 << 20, 'b'));
  t.dir("out");
  const int status = velto::test::wait_status_of_child([&] {
    velto::test::limit_file_size(64 * 1024);
    return fm::fm_copy(panel, {t.at("src")}, t.at("out")) == failure(velto::os_error_text(EFBIG));
  });
  EXPECT_TRUE(velto::test::exited_with_zero(status)) << status;
  EXPECT_EQ(temp_tree::read(t.at("src/b-big")).size(), 1u << 20);
  EXPECT_FALSE(fs::exists(t.at("out/src/b-big")));
  // Whichever the folder gave first: a small file finished before the failure is kept whole.
  if (fs::exists(t.at("out/src/a-small"))) {
    EXPECT_EQ(temp_tree::read(t.at("out/src/a-small")), "small");
  }
}

TEST(fm_move, renames_within_a_file_system) {
  temp_tree t;
  const std::string a = t.file("d/a.txt", "a");
  EXPECT_EQ(fm::fm_move(panel, {a}, t.at("d")), done(1));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(temp_tree::read(t.at("d/a (2).txt")), "a");

  const std::string folder = t.dir("folder");
  t.file("folder/x", "x");
  EXPECT_EQ(fm::fm_move(panel, {folder}, folder + "/sub"), failure("cannot move a folder into itself"));
  EXPECT_EQ(fm::fm_move(panel, {folder}, t.at("d/../folder/sub")),
            failure("cannot move a folder into itself"));
  EXPECT_EQ(fm::fm_move(panel, {folder}, t.at("d")), done(1));
  EXPECT_EQ(temp_tree::read(t.at("d/folder/x")), "x");
  EXPECT_EQ(fm::fm_move(panel, {"/"}, t.at("d")), failure("bad source"));
}

}  // namespace
