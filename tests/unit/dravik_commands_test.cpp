// The store's commands on real files under a throw-away HOME and TMPDIR, with pkexec as a stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "src/common/os_error.hpp"
#include "src/dravik/commands.hpp"
#include "src/dravik/download_folder.hpp"
#include "src/dravik/install.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/unit/dravik_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
namespace dk = velto::dravik;
using namespace velto::test::dravik_helpers;
using nlohmann::json;

// Each test runs on a fixture object of its own, so the slot starts empty and `asked` starts
// blank. The commands share no other state here than the slot and the files in the sandbox, which
// is why the order of calls inside a test matters.
struct store : ::testing::Test {
  // Declared first, so it is set up before the slot and the runtime are, and is torn down after
  // them.
  velto::test::dravik_sandbox sandbox;
  dk::dravik_download_slot slot;
  fw::async_runtime runtime;
  // Every question is kept and answered by `yes`: the stand-in for the user.
  std::vector<dk::install_question> asked;
  // Read when the question is put, not when `env` is built, so a test may flip it between two
  // installs.
  bool yes = true;
  dk::install_env env{{}, [this](const dk::install_question& q) {
                        asked.push_back(q);
                        return yes ? dk::answer::yes : dk::answer::no;
                      }};
  const fw::caller from{"main", "main", "https://velto.test/app/dravik-desktop", "https://velto.test"};

  // A whole download: begin, then the bytes in one chunk.
  fs::path download(const std::string& name, std::string_view bytes,
                    std::optional<std::uint64_t> total = {}) {
    // Begin answers with the file's path as a JSON string; the bytes that follow are appended to
    // that file.
    auto path = dk::velto_dravik_begin(slot, name, total);
    // ASSERT_TRUE would not compile here, as it returns nothing from a function that owes a path.
    // The test goes on after a failure, and the fallback below hands back an empty path.
    EXPECT_TRUE(path) << path.error();
    // A chunk answers with the running count. Right after a begin that count is the size of this
    // one chunk, 0 for an empty one.
    EXPECT_EQ(dk::velto_dravik_chunk(slot, base64(bytes)), json(bytes.size()));
    return path ? fs::path(path->get<std::string>()) : fs::path();
  }
  // Without a kind the ending of the file name decides, as for "tool.deb"; a given kind takes the
  // place of the ending, as for "x.exe" installed as "AppImage".
  fw::reply install(std::optional<std::string> kind = {}) {
    return dk::velto_dravik_install(slot, kind, from, env);
  }
  std::vector<std::string> applications() const {
    std::vector<std::string> names;
    // A missing folder counts as an empty one, so a test can expect "nothing installed" whether or
    // not the folder was ever made.
    if (fs::exists(sandbox.applications()))
      for (const auto& e : fs::directory_iterator(sandbox.applications()))
        names.push_back(e.path().filename());
    // A directory is read in no particular order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(store, begin_chunk_and_cancel_keep_one_pending_download) {
  // With nothing pending a chunk is an error, but a cancel is not: it answers null just as after a
  // real cancel.
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused("no download in progress"));
  EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));

  // The folder parts and the blank are dropped from the name the page sends, while the case of the
  // ending is kept. The path can therefore not climb out of the store folder.
  auto first = dk::velto_dravik_begin(slot, "../../My Setup.EXE", std::nullopt);
  ASSERT_TRUE(first && first->is_string());
  const fs::path first_path = first->get<std::string>();
  EXPECT_EQ(first_path.filename(), "MySetup.EXE");
  // Two levels: the store folder, then a folder made for this one download. That is what lets two
  // downloads bear the same name, and what cleaning up removes as a whole.
  EXPECT_EQ(first_path.parent_path().parent_path(), sandbox.store_folder());
  EXPECT_EQ(mode_of(first_path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(first_path), 0600u);  // the download is nobody else's to read or change
  // The answers add up: 3 bytes, 3 more for 6, then 1 for 7 as the data ends at the "=". A lone
  // "Q" holds too few bits for a byte and an empty chunk holds none, so both leave 7.
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), json(3));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QU JD\n"), json(6));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ==QUJD"), json(7));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "Q"), json(7));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, ""), json(7));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ-_"), refused("bad base64"));
  // Seven bytes, as counted: the chunk refused just before has added nothing.
  EXPECT_EQ(read_file(first_path), "ABCABCA");

  // The same name again starts a file of its own; the pending one it replaces goes with its folder,
  // as nothing could reach it any more.
  auto second = dk::velto_dravik_begin(slot, "MySetup.EXE", 5);
  ASSERT_TRUE(second && second->is_string());
  EXPECT_NE(second, first);
  EXPECT_EQ(fs::path(second->get<std::string>()).filename(), "MySetup.EXE");
  EXPECT_FALSE(fs::exists(first_path.parent_path()));
  // The count belongs to the download, so it starts again from zero with each begin.
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ"), json(1));
  EXPECT_EQ(read_file(second->get<std::string>()), "A");
  auto third = dk::velto_dravik_begin(slot, "b.deb", std::nullopt);
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "Qg"), json(1));
  EXPECT_EQ(read_file(third->get<std::string>()), "B");
  EXPECT_EQ(sandbox.downloads(sandbox.store_folder(), "MySetup.EXE").size(), 0u);

  // A cancel deletes that download, and the folder made for it.
  EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));
  EXPECT_FALSE(fs::exists(fs::path(third->get<std::string>()).parent_path()));
  // Only the folder of the download goes; the store folder itself stays for the next one.
  EXPECT_TRUE(fs::is_empty(sandbox.store_folder()));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused("no download in progress"));
  // Decoding comes before the look at the slot, so a malformed chunk is reported as such even with
  // no download pending.
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ-_"), refused("bad base64"));
  // Copies the slot under its lock, so the checks below read a snapshot without holding it.
  auto s = *slot.slot.with_lock([](dk::download_slot& d) { return d; });
  EXPECT_EQ(s.path, std::nullopt);
  EXPECT_EQ(s.total, 0u);
  EXPECT_EQ(s.received, 0u);
}

TEST_F(store, begin_refuses_bad_names_before_touching_anything) {
  // The two refusals differ: "***." leaves no usable name, while "notes.txt" is a good name with
  // an ending that is not accepted.
  EXPECT_EQ(dk::velto_dravik_begin(slot, "***.", 1), refused("bad installer name"));
  EXPECT_EQ(dk::velto_dravik_begin(slot, "notes.txt", 1), refused("unsupported installer kind"));
  // Even the store folder is absent, so the name is judged before the first write to disk.
  EXPECT_FALSE(fs::exists(sandbox.store_folder()));
}

TEST_F(store, a_file_removed_meanwhile_fails_the_chunk_and_keeps_the_count) {
  fs::path path = download("x.deb", "abc");
  fs::remove(path);
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused(velto::os_error_text(ENOENT)));
  EXPECT_FALSE(fs::exists(path));  // appending never creates it
  // The count moves only after a successful write: 3 from the helper's chunk, and not 6.
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& d) { return d.received; }), 3u);
}

TEST_F(store, a_lock_broken_by_a_failed_holder_stays_broken) {
  EXPECT_TRUE(dk::velto_dravik_begin(slot, "x.deb", std::nullopt));
  // An exception thrown while the lock is held passes through to the caller and also marks the
  // slot for good, since its contents may be half changed. Every later command that needs the slot
  // answers "state poisoned".
  EXPECT_THROW((void)slot.slot.with_lock([](dk::download_slot&) { throw std::runtime_error("holder"); }),
               std::runtime_error);
  EXPECT_EQ(dk::velto_dravik_begin(slot, "y.deb", std::nullopt), refused("state poisoned"));
  EXPECT_EQ(sandbox.downloads(sandbox.store_folder(), "y.deb").size(), 0u);  // made before, gone after
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused("state poisoned"));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ-_"), refused("bad base64"));
  EXPECT_EQ(dk::velto_dravik_cancel(slot), refused("state poisoned"));
  EXPECT_EQ(install(), refused("state poisoned"));
}

TEST(download_folder, an_empty_tmpdir_counts_as_unset) {
  velto::test::environment_guard saved({"TMPDIR"});
  // Nothing has been set yet, so this is the unset case; the empty value below gives the same
  // folder.
  EXPECT_EQ(dk::download_folder("velto-update"), "/tmp/velto-update");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(dk::download_folder("velto-update"), "/tmp/velto-update");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(dk::download_folder("velto-dravik"), "/var/tmp/velto-dravik");
}

// Another user's link or folder in the shared temporary folder must not decide where we write.
TEST_F(store, the_download_folder_is_private_and_our_own) {
  const fs::path folder = sandbox.store_folder();
  const fs::path elsewhere = sandbox.tmp() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "x.deb", "precious");
  // A link sits where the store folder belongs, and its target already holds a file of the same
  // name as the download. Following the link would write to that file.
  fs::create_directory_symlink(elsewhere, folder);
  const auto denied = refused(velto::os_error_text(EACCES));
  EXPECT_EQ(dk::velto_dravik_begin(slot, "x.deb", std::nullopt), denied);
  EXPECT_EQ(read_file(elsewhere / "x.deb"), "precious");

  fs::remove(folder);
  write_file(folder, "a file");
  EXPECT_EQ(dk::velto_dravik_begin(slot, "x.deb", std::nullopt), denied);
  fs::remove(folder);

  // A folder of our own with loose permissions is not refused but tightened, here from 0777 to
  // 0700. A link or a plain file in its place is an error instead.
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  EXPECT_TRUE(dk::velto_dravik_begin(slot, "x.deb", std::nullopt));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(sandbox.downloads(folder, "x.deb").size(), 1u);

  // The skip leaves the test at this point; what was checked above still counts.
  if (geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  // Empties the slot first, so that the last expectation can tell that the refused begin left
  // nothing pending.
  EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));
  write_file(folder / "x.deb", "theirs");
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0) << std::strerror(errno);
  // Root could write here whatever the permission bits say, so this refusal rests on the folder's
  // owner.
  EXPECT_EQ(dk::velto_dravik_begin(slot, "x.deb", std::nullopt), denied);
  EXPECT_EQ(read_file(folder / "x.deb"), "theirs");
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& d) { return d.path; }), std::nullopt);
}

TEST_F(store, an_incomplete_download_is_deleted) {
  struct row {
    const char* what;
    std::string bytes;
    std::optional<std::uint64_t> total;
    std::string extra;  // written behind the shell's back
  };
  // Received count, announced total and size on disk must all agree. In the third row 4 bytes
  // arrived of 4 announced, yet the file holds 5; in the last row 3 arrived with no total, and the
  // file holds 4. Only the file's real size shows either.
  const row rows[] = {
      {"empty", "", std::nullopt, ""},
      {"short of the announced total", "abc", 4, ""},
      {"beyond the announced total", "abcd", 4, "e"},
      {"more on disk than received", "abc", std::nullopt, "d"},
  };
  for (const row& r : rows) {
    fs::path path = download("Velto.AppImage", r.bytes, r.total);
    // The temporary stream closes at the end of the statement, so the extra byte is on disk before
    // the install looks.
    if (!r.extra.empty()) std::ofstream(path, std::ios::app) << r.extra;
    EXPECT_EQ(install(), refused("incomplete download")) << r.what;
    EXPECT_FALSE(fs::exists(path.parent_path())) << r.what;
    // The failed install has used up the slot, which also leaves it free for the next row.
    EXPECT_EQ(install(), refused("no download in progress")) << r.what;
  }
  EXPECT_EQ(applications(), std::vector<std::string>{});
}

TEST_F(store, an_appimage_lands_executable_in_applications) {
  // The announced 10 is the exact length of the script, newline included, so the download counts
  // as complete.
  fs::path path = download("x.exe", "#!/bin/sh\n", 10);
  auto installed = install("AppImage");
  const fs::path target = sandbox.applications() / "x.exe";
  EXPECT_EQ(installed, (json{{"exit", 0}, {"path", target.string()}}));
  EXPECT_EQ(read_file(target), "#!/bin/sh\n");
  // The download was 0600; the installed copy gets the execute bits it needs to be started.
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_EQ(install("AppImage"), refused("no download in progress"));

  // A second install replaces the first, leaving nothing else behind.
  download("x.exe", "two", std::nullopt);
  // The kind is compared without regard to case, and the answer is the same as for the first
  // install, path included.
  EXPECT_EQ(install("appIMAGE"), installed);
  EXPECT_EQ(read_file(target), "two");
  download("Velto.AppImage", "three", std::nullopt);
  EXPECT_TRUE(install());
  // An exact list, so a temporary file left by the replacing install would show up here.
  EXPECT_EQ(applications(), (std::vector<std::string>{"Velto.AppImage", "x.exe"}));
}

// The user's say comes before an AppImage reaches the programs folder, and before pkexec is handed a
// Debian package (whose own prompt then asks for the administrator).
TEST_F(store, a_program_or_package_is_installed_only_after_a_yes) {
  fs::path path = download("Velto-Notes.AppImage", "abcd", 4);
  // The bytes are already on disk when the user is asked; a no deletes them together with their
  // folder.
  yes = false;
  EXPECT_EQ(install(), refused("cancelled by the user"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].file_name, "Velto-Notes.AppImage");
  EXPECT_EQ(asked[0].size, 4u);
  // The question carries the caller's origin, not the longer page address.
  EXPECT_EQ(asked[0].origin, "https://velto.test");
  EXPECT_EQ(asked[0].window_label, "main");
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_EQ(applications(), std::vector<std::string>{});
  EXPECT_EQ(install(), refused("no download in progress"));

  // Taken for an AppImage by its kind alone, and without any confirmer at all it is a no.
  download("tool.exe", "x");
  EXPECT_EQ(install("AppImage"), refused("cancelled by the user"));
  EXPECT_EQ(asked.size(), 2u);
  download("tool.AppImage", "x");
  env.confirm = {};
  EXPECT_EQ(install(), refused("cancelled by the user"));
  EXPECT_EQ(applications(), std::vector<std::string>{});

  EXPECT_FALSE(asked[1].system_package);

  velto::test::stand_ins bin;
  bin.add("installer");
  env.tools.pkexec = (bin.dir() / "installer").string();
  env.confirm = [&](const dk::install_question& q) {
    asked.push_back(q);
    // Asked before the installer ever ran.
    EXPECT_EQ(bin.args_of("installer"), std::nullopt);
    return yes ? dk::answer::yes : dk::answer::no;
  };
  path = download("tool.deb", "xyz");
  EXPECT_EQ(install(), refused("cancelled by the user"));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].file_name, "tool.deb");
  EXPECT_EQ(asked[2].size, 3u);
  EXPECT_TRUE(asked[2].system_package);
  EXPECT_FALSE(fs::exists(path.parent_path()));
  yes = true;
  download("tool.deb", "xyz");
  // A package answers with the exit code alone; only an AppImage also has a path to report.
  EXPECT_EQ(install(), (json{{"exit", 0}}));
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_TRUE(bin.args_of("installer"));
}

// A window that shows a question shows no second one: the install answers at once and its download is
// pending again, so the page may try once the first is answered.
TEST_F(store, an_install_over_a_window_already_asking_is_refused_and_keeps_its_download) {
  fs::path path = download("Velto.AppImage", "abc");
  // A third answer beside yes and no: a no deletes the download, while this one puts it back into
  // the slot.
  env.confirm = [](const dk::install_question&) { return dk::answer::already_asking; };
  EXPECT_EQ(install(), refused("another install is waiting for the user"));
  EXPECT_EQ(read_file(path), "abc");
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& d) { return d.path; }), path.string());

  // A begin meanwhile took the slot: the refused download has no place to go back to, so it goes.
  env.confirm = [&](const dk::install_question&) {
    // Runs while the install is waiting for its answer, which shows that the slot can be used
    // meanwhile. The install has taken its own download out, so this begin finds the slot free.
    EXPECT_TRUE(dk::velto_dravik_begin(slot, "Other.AppImage", std::nullopt));
    return dk::answer::already_asking;
  };
  EXPECT_EQ(install(), refused("another install is waiting for the user"));
  EXPECT_FALSE(fs::exists(path.parent_path()));
  // The newer download keeps the slot and its file; the older one must not push it out.
  EXPECT_EQ(sandbox.downloads(sandbox.store_folder(), "Other.AppImage").size(), 1u);
  EXPECT_EQ(applications(), std::vector<std::string>{});
}

TEST_F(store, a_download_that_cannot_be_installed_stays) {
  fs::path path = download("x.exe", "abc");
  // The file stays on disk, but the slot is emptied all the same, so a second try finds no
  // download.
  EXPECT_EQ(install("deb"), refused("unknown package kind"));
  EXPECT_EQ(read_file(path), "abc");
  EXPECT_EQ(install("deb"), refused("no download in progress"));

  path = download("Velto.AppImage", "abc");
  unsetenv("HOME");
  EXPECT_EQ(install(), refused("no home"));
  EXPECT_EQ(read_file(path), "abc");
}

TEST_F(store, a_debian_package_goes_through_pkexec_by_its_own_path) {
  velto::test::stand_ins bin;
  bin.add("pkexec", "exit 9");  // one found on PATH must never be the one that runs
  bin.first();
  env.tools.pkexec = (bin.dir() / "installer").string();
  struct row {
    const char* what;
    std::string script;
    fw::reply answer;
  };
  // The installer's own exit code is passed on as it is. A process ended by a signal has none, so
  // -1 stands for it; `$$` is the script's own process id.
  const row rows[] = {
      {"installed", "exit 0", json{{"exit", 0}}},
      {"failed", "exit 3", json{{"exit", 3}}},
      {"killed", "kill -9 $$", json{{"exit", -1}}},
  };
  for (const row& r : rows) {
    bin.add("installer", r.script);
    fs::path path = download("tool.deb", "abc");
    EXPECT_EQ(install(), r.answer) << r.what;
    // The whole argument list is compared: apt-get by its full path, `-y` so that it does not stop
    // for a confirmation, and the downloaded file by its full path.
    EXPECT_EQ(bin.args_of("installer"),
              (std::vector<std::string>{"/usr/bin/apt-get", "install", "-y", path.string()}));
    // Once the installer has run, the download is deleted whatever the outcome was.
    EXPECT_FALSE(fs::exists(path.parent_path())) << r.what;
  }
  EXPECT_EQ(bin.args_of("pkexec"), std::nullopt);

  // An installer that cannot be started at all is another case than one that fails: the error is
  // the system's and the download is kept. The upper-case ending is still taken for a package.
  fs::remove(bin.dir() / "installer");
  fs::path path = download("tool.DEB", "abc");
  EXPECT_EQ(install(), refused(velto::os_error_text(ENOENT)));
  EXPECT_EQ(read_file(path), "abc");
}

// A copy cut short (here by a file size limit) must leave the installed version and the download as they
// were, and no half file beside them.
TEST_F(store, a_copy_failing_midway_keeps_the_old_version_and_the_download) {
  download("Velto.AppImage", "old version");
  ASSERT_TRUE(install());
  // Four times the limit set below, so the copy is well under way when it hits the limit.
  const std::string big(256 * 1024, 'n');
  fs::path path = download("Velto.AppImage", big);

  // A file size limit holds for the whole process, so it is set in a child and cannot spoil later
  // writes of the test run.
  const int status = velto::test::wait_status_of_child([&] {
    velto::test::limit_file_size(64 * 1024);
    auto got = dk::install_addon_package(path.string(), "");
    // An expectation that failed in the child would not be seen by the parent, so the result
    // travels as the exit status. EFBIG is reported only if SIGXFSZ does not end the process
    // first.
    return !got && got.error() == velto::os_error_text(EFBIG);
  });
  EXPECT_TRUE(velto::test::exited_with_zero(status)) << status;
  EXPECT_EQ(read_file(sandbox.applications() / "Velto.AppImage"), "old version");
  EXPECT_EQ(read_file(path), big);
  EXPECT_EQ(applications(), std::vector<std::string>{"Velto.AppImage"});
}

TEST_F(store, the_listing_shows_appimages_only) {
  // No folder yet means an empty list, not an error.
  EXPECT_EQ(dk::velto_dravik_installed(runtime), json::array());
  // The listing goes by the name alone: a folder with the right ending is listed, the ending may
  // be in any case, and a name that is nothing but the ending counts too.
  fs::create_directories(sandbox.applications() / "Folder.AppImage");
  for (const char* name : {"Notes-2.4.1-x86_64.AppImage", "Tool.appimage", "notes.txt", ".AppImage"})
    write_file(sandbox.applications() / name, "x");
  auto listed = dk::velto_dravik_installed(runtime);
  ASSERT_TRUE(listed && listed->is_array());
  std::vector<std::string> keys;
  for (const auto& entry : *listed) keys.push_back(entry["key"]);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{".AppImage", "Folder.AppImage", "Notes-2.4.1-x86_64.AppImage",
                                            "Tool.appimage"}));
  for (const auto& entry : *listed) {
    // The one name with a version in it: the ending is cut off for "name", and "2.4.1" is picked
    // from between the dashes for "version".
    if (entry["key"] != "Notes-2.4.1-x86_64.AppImage") continue;
    EXPECT_EQ(entry, (json{{"key", "Notes-2.4.1-x86_64.AppImage"},
                           {"location", (sandbox.applications() / "Notes-2.4.1-x86_64.AppImage").string()},
                           {"name", "Notes-2.4.1-x86_64"},
                           {"version", "2.4.1"}}));
  }
  // Without a HOME the listing is empty, whereas an install in the same state is refused with "no
  // home".
  unsetenv("HOME");
  EXPECT_EQ(dk::velto_dravik_installed(runtime), json::array());
}

// A program that leaves a mark, so a test sees that it was started.
fs::path marking_program(const fs::path& path, const fs::path& mark) {
  fs::create_directories(path.parent_path());
  // The mark holds the number of arguments, so "0" proves both that the program ran and that it
  // was given none.
  write_file(path, "#!/bin/sh\necho \"$#\" > '" + mark.string() + "'\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST_F(store, launch_starts_only_programs_directly_in_applications) {
  const fs::path mark = sandbox.tmp() / "started";
  velto::test::stand_ins bin;  // a launch never looks a name up on PATH
  bin.add("velto-tool");
  bin.first();
  const fs::path apps = sandbox.applications();
  // The word is in the folder's name only, and the folder lies outside Applications, so the word
  // alone must not open the way.
  const fs::path elsewhere = sandbox.home() / "velto-apps/tool";
  marking_program(elsewhere, mark);
  // The kernel resolves "velto/.." by entering the folder, so it must exist. Otherwise the
  // traversal row would fail as missing and not as foreign.
  fs::create_directories(sandbox.home() / "velto");
  fs::create_directories(apps / "Velto-Folder.AppImage");
  fs::create_directories(apps / "velto");
  marking_program(apps / "velto/Nested.AppImage", mark);
  fs::create_symlink(elsewhere, apps / "Velto-Link.AppImage");
  // A link to itself can never be resolved.
  fs::create_symlink(apps / "Velto-Loop.AppImage", apps / "Velto-Loop.AppImage");
  marking_program(apps / "velto-locked/Tool.AppImage", mark);
  // Locked only now, as the program inside could not be made afterwards.
  fs::permissions(apps / "velto-locked", fs::perms::none);
  struct row {
    const char* what;
    std::string path;  // as the page sends it
    fs::path program;  // made before the call, when not empty
    fw::reply answer;
    bool needs_permission_bits = false;  // root passes every one of them
  };
  // Two kinds of refusal: "not a Velto program" for a path that resolves to something not allowed,
  // and "not installed" for one that cannot be resolved.
  const auto foreign = refused("not a Velto program");
  // The order matters: "back into Applications" starts the VELTO.AppImage made by the row before
  // it. The NUL row gives its length, 13 + 1 + 5 = 19, because a plain literal would end at the
  // NUL. The long name passes the 255 bytes Linux allows for one.
  const row rows[] = {
      {"quoted", "\"" + (apps / "Velto-Notes.AppImage").string() + "\"", apps / "Velto-Notes.AppImage",
       json(nullptr)},
      {"Persian word", (apps / "ولتو.AppImage").string(), apps / "ولتو.AppImage", json(nullptr)},
      {"upper case", (apps / "VELTO.AppImage").string(), apps / "VELTO.AppImage", json(nullptr)},
      {"back into Applications", (apps / "velto/../VELTO.AppImage").string(), {}, json(nullptr)},
      {"word in a folder elsewhere", elsewhere.string(), {}, foreign},
      {"traversal out of a folder with the word",
       (sandbox.home() / "velto/../velto-apps/tool").string(),
       {},
       foreign},
      {"traversal out of Applications", (apps / "../velto-apps/tool").string(), {}, foreign},
      {"a folder", (apps / "Velto-Folder.AppImage").string(), {}, foreign},
      {"a link out of Applications", (apps / "Velto-Link.AppImage").string(), {}, foreign},
      {"nested in a folder of Applications", (apps / "velto/Nested.AppImage").string(), {}, foreign},
      {"system program", "/usr/bin/true", {}, foreign},
      {"missing", (apps / "Velto-Gone.AppImage").string(), {}, refused("not installed")},
      {"not on PATH", "velto-tool", {}, refused("not installed")},
      {"cut short by a NUL", std::string("/usr/bin/true\0velto", 19), {}, refused("not installed")},
      {"a loop of links", (apps / "Velto-Loop.AppImage").string(), {}, refused("not installed")},
      {"a name too long",
       (apps / ("Velto-" + std::string(300, 'x') + ".AppImage")).string(),
       {},
       refused("not installed")},
      {"in a folder we may not search",
       (apps / "velto-locked/Tool.AppImage").string(),
       {},
       refused("not installed"),
       true},
  };
  for (const row& r : rows) {
    if (r.needs_permission_bits && geteuid() == 0) continue;
    // A mark left by the row before would pass for a start of this one.
    fs::remove(mark);
    if (!r.program.empty()) marking_program(r.program, mark);
    EXPECT_EQ(dk::velto_dravik_launch(r.path), r.answer) << r.what;
    if (r.answer) {
      // The launch does not wait for the program to finish, so the mark is polled for.
      EXPECT_TRUE(soon([&] { return read_file(mark) == "0\n"; })) << r.what;
    }
  }
  // Opened again so that the folder can be entered when the sandbox is cleared away.
  fs::permissions(apps / "velto-locked", fs::perms::owner_all);
  EXPECT_EQ(bin.args_of("velto-tool"), std::nullopt);
  // It lies directly in Applications and passes the checks on the path, but has no execute
  // permission, so the error comes from the attempt to start it.
  write_file(apps / "Velto-Text.AppImage", "not a program");
  EXPECT_EQ(dk::velto_dravik_launch((apps / "Velto-Text.AppImage").string()),
            refused(velto::os_error_text(EACCES)));
}

// The refused chunk writes nothing and the slot keeps its count, so the page can still cancel or finish.
TEST_F(store, a_chunk_past_the_announced_size_or_the_ceiling_is_refused_whole) {
  fs::path path = download("x.deb", "abc", 4);
  // 3 received and 2 more would make 5 of 4 announced. The chunk is not cut to fit: the "d" alone
  // is accepted next and reaches exactly 4.
  EXPECT_EQ(dk::velto_dravik_chunk(slot, base64("de")), refused("more data than announced"));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, base64("d")), json(4));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, base64("e")), refused("more data than announced"));
  EXPECT_EQ(read_file(path), "abcd");

  // Without a size, or with one above it, the ceiling holds; the count is set just short of it rather
  // than written.
  for (std::optional<std::uint64_t> total : {std::optional<std::uint64_t>{}, {dk::download_ceiling + 100}}) {
    // An announced size above the ceiling does not fail the begin; the limit is applied chunk by
    // chunk.
    path = download("y.deb", "", total);
    (void)slot.slot.with_lock([](dk::download_slot& s) { s.received = dk::download_ceiling - 1; });
    // One short of the ceiling, two bytes would go one past it, while a single byte lands on it
    // and is allowed.
    EXPECT_EQ(dk::velto_dravik_chunk(slot, base64("ab")), refused("download too large"));
    EXPECT_EQ(dk::velto_dravik_chunk(slot, base64("a")), json(dk::download_ceiling));
    EXPECT_EQ(dk::velto_dravik_chunk(slot, base64("b")), refused("download too large"));
    // The real file holds one byte, so both refused chunks wrote nothing, and the limit is checked
    // against the count and not the file's size.
    EXPECT_EQ(read_file(path), "a");
    EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace
