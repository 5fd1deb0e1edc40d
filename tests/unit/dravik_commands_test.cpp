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

struct store : ::testing::Test {
  velto::test::dravik_sandbox sandbox;
  dk::dravik_download_slot slot;
  fw::async_runtime runtime;

  // A whole download: begin, then the bytes in one chunk.
  fs::path download(const std::string& name, std::string_view bytes,
                    std::optional<std::uint64_t> total = {}) {
    auto path = dk::velto_dravik_begin(slot, name, total);
    EXPECT_TRUE(path) << path.error();
    EXPECT_EQ(dk::velto_dravik_chunk(slot, base64(bytes)), json(bytes.size()));
    return path ? fs::path(path->get<std::string>()) : fs::path();
  }
  fw::reply install(std::optional<std::string> kind = {}) {
    return dk::velto_dravik_install(slot, kind, runtime);
  }
  std::vector<std::string> applications() const {
    std::vector<std::string> names;
    if (fs::exists(sandbox.applications()))
      for (const auto& e : fs::directory_iterator(sandbox.applications()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(store, begin_chunk_and_cancel_keep_one_pending_download) {
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused("no download in progress"));
  EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));

  auto first = dk::velto_dravik_begin(slot, "../../My Setup.EXE", std::nullopt);
  EXPECT_EQ(first, json(sandbox.store_file("MySetup.EXE").string()));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), json(3));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QU JD\n"), json(6));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ==QUJD"), json(7));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "Q"), json(7));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, ""), json(7));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ-_"), refused("bad base64"));
  EXPECT_EQ(read_file(sandbox.store_file("MySetup.EXE")), "ABCABCA");

  // The same name again starts the same file afresh; another name leaves the first file behind.
  EXPECT_EQ(dk::velto_dravik_begin(slot, "MySetup.EXE", 5), first);
  EXPECT_EQ(read_file(sandbox.store_file("MySetup.EXE")), "");
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ"), json(1));
  EXPECT_TRUE(dk::velto_dravik_begin(slot, "b.deb", std::nullopt));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "Qg"), json(1));
  EXPECT_EQ(read_file(sandbox.store_file("MySetup.EXE")), "A");
  EXPECT_EQ(read_file(sandbox.store_file("b.deb")), "B");

  EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));
  EXPECT_FALSE(fs::exists(sandbox.store_file("b.deb")));
  EXPECT_TRUE(fs::exists(sandbox.store_file("MySetup.EXE")));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused("no download in progress"));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ-_"), refused("bad base64"));
  auto s = *slot.slot.with_lock([](dk::download_slot& d) { return d; });
  EXPECT_EQ(s.path, std::nullopt);
  EXPECT_EQ(s.total, 0u);
  EXPECT_EQ(s.received, 0u);
}

TEST_F(store, begin_refuses_bad_names_before_touching_anything) {
  EXPECT_EQ(dk::velto_dravik_begin(slot, "***.", 1), refused("bad installer name"));
  EXPECT_EQ(dk::velto_dravik_begin(slot, "notes.txt", 1), refused("unsupported installer kind"));
  EXPECT_FALSE(fs::exists(sandbox.tmp() / "velto-dravik"));
}

TEST_F(store, a_file_removed_meanwhile_fails_the_chunk_and_keeps_the_count) {
  download("x.deb", "abc");
  fs::remove(sandbox.store_file("x.deb"));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused(velto::os_error_text(ENOENT)));
  EXPECT_FALSE(fs::exists(sandbox.store_file("x.deb")));  // appending never creates it
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& d) { return d.received; }), 3u);
}

TEST_F(store, a_lock_broken_by_a_failed_holder_stays_broken) {
  EXPECT_TRUE(dk::velto_dravik_begin(slot, "x.deb", std::nullopt));
  EXPECT_THROW((void)slot.slot.with_lock([](dk::download_slot&) { throw std::runtime_error("holder"); }),
               std::runtime_error);
  EXPECT_EQ(dk::velto_dravik_begin(slot, "y.deb", std::nullopt), refused("state poisoned"));
  EXPECT_TRUE(fs::exists(sandbox.store_file("y.deb")));  // made before the lock was tried
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QUJD"), refused("state poisoned"));
  EXPECT_EQ(dk::velto_dravik_chunk(slot, "QQ-_"), refused("bad base64"));
  EXPECT_EQ(dk::velto_dravik_cancel(slot), refused("state poisoned"));
  EXPECT_EQ(install(), refused("state poisoned"));
}

TEST(download_folder, an_empty_tmpdir_counts_as_unset) {
  velto::test::environment_guard saved({"TMPDIR"});
  EXPECT_EQ(dk::download_folder("velto-update"), "/tmp/velto-update");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(dk::download_folder("velto-update"), "/tmp/velto-update");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(dk::download_folder("velto-dravik"), "/var/tmp/velto-dravik");
}

// Another user's link or folder in the shared temporary folder must not decide where we write.
TEST_F(store, the_download_folder_is_private_and_our_own) {
  const fs::path folder = sandbox.tmp() / "velto-dravik";
  const fs::path elsewhere = sandbox.tmp() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "x.deb", "precious");
  fs::create_directory_symlink(elsewhere, folder);
  const auto denied = refused(velto::os_error_text(EACCES));
  EXPECT_EQ(dk::velto_dravik_begin(slot, "x.deb", std::nullopt), denied);
  EXPECT_EQ(read_file(elsewhere / "x.deb"), "precious");

  fs::remove(folder);
  write_file(folder, "a file");
  EXPECT_EQ(dk::velto_dravik_begin(slot, "x.deb", std::nullopt), denied);
  fs::remove(folder);

  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  EXPECT_TRUE(dk::velto_dravik_begin(slot, "x.deb", std::nullopt));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& d) { return d.path; }), sandbox.store_file("x.deb"));

  if (geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  EXPECT_EQ(dk::velto_dravik_cancel(slot), json(nullptr));
  write_file(folder / "x.deb", "theirs");
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0) << std::strerror(errno);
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
  const row rows[] = {
      {"empty", "", std::nullopt, ""},
      {"short of the announced total", "abc", 4, ""},
      {"beyond the announced total", "abcde", 4, ""},
      {"more on disk than received", "abc", std::nullopt, "d"},
  };
  for (const row& r : rows) {
    fs::path path = download("Velto.AppImage", r.bytes, r.total);
    if (!r.extra.empty()) std::ofstream(path, std::ios::app) << r.extra;
    EXPECT_EQ(install(), refused("incomplete download")) << r.what;
    EXPECT_FALSE(fs::exists(path)) << r.what;
    EXPECT_EQ(install(), refused("no download in progress")) << r.what;
  }
  EXPECT_EQ(applications(), std::vector<std::string>{});
}

TEST_F(store, an_appimage_lands_executable_in_applications) {
  fs::path path = download("x.exe", "#!/bin/sh\n", 10);
  auto installed = install("AppImage");
  const fs::path target = sandbox.applications() / "x.exe";
  EXPECT_EQ(installed, (json{{"exit", 0}, {"path", target.string()}}));
  EXPECT_EQ(read_file(target), "#!/bin/sh\n");
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(install("AppImage"), refused("no download in progress"));

  // A second install replaces the first, leaving nothing else behind.
  download("x.exe", "two", std::nullopt);
  EXPECT_EQ(install("appIMAGE"), installed);
  EXPECT_EQ(read_file(target), "two");
  download("Velto.AppImage", "three", std::nullopt);
  EXPECT_TRUE(install());
  EXPECT_EQ(applications(), (std::vector<std::string>{"Velto.AppImage", "x.exe"}));
}

TEST_F(store, a_download_that_cannot_be_installed_stays) {
  fs::path path = download("x.exe", "abc");
  EXPECT_EQ(install("deb"), refused("unknown package kind"));
  EXPECT_EQ(read_file(path), "abc");
  EXPECT_EQ(install("deb"), refused("no download in progress"));

  path = download("Velto.AppImage", "abc");
  unsetenv("HOME");
  EXPECT_EQ(install(), refused("no home"));
  EXPECT_EQ(read_file(path), "abc");
}

TEST_F(store, a_debian_package_goes_through_pkexec) {
  velto::test::stand_ins bin;
  bin.first();
  struct row {
    const char* what;
    std::string script;
    fw::reply answer;
  };
  const row rows[] = {
      {"installed", "exit 0", json{{"exit", 0}}},
      {"failed", "exit 3", json{{"exit", 3}}},
      {"killed", "kill -9 $$", json{{"exit", -1}}},
  };
  for (const row& r : rows) {
    bin.add("pkexec", r.script);
    fs::path path = download("tool.deb", "abc");
    EXPECT_EQ(install(), r.answer) << r.what;
    EXPECT_EQ(bin.args_of("pkexec"), (std::vector<std::string>{"apt-get", "install", "-y", path.string()}));
    EXPECT_FALSE(fs::exists(path)) << r.what;
  }

  bin.alone();
  fs::remove(bin.dir() / "pkexec");
  fs::path path = download("tool.DEB", "abc");
  EXPECT_EQ(install(), refused(velto::os_error_text(ENOENT)));
  EXPECT_EQ(read_file(path), "abc");
}

// A copy cut short (here by a file size limit) must leave the installed version and the download as they
// were, and no half file beside them.
TEST_F(store, a_copy_failing_midway_keeps_the_old_version_and_the_download) {
  download("Velto.AppImage", "old version");
  ASSERT_TRUE(install());
  const std::string big(256 * 1024, 'n');
  fs::path path = download("Velto.AppImage", big);

  const int status = velto::test::wait_status_of_child([&] {
    velto::test::limit_file_size(64 * 1024);
    auto got = dk::install_addon_package(path.string(), "");
    return !got && got.error() == velto::os_error_text(EFBIG);
  });
  EXPECT_TRUE(velto::test::exited_with_zero(status)) << status;
  EXPECT_EQ(read_file(sandbox.applications() / "Velto.AppImage"), "old version");
  EXPECT_EQ(read_file(path), big);
  EXPECT_EQ(applications(), std::vector<std::string>{"Velto.AppImage"});
}

TEST_F(store, the_listing_shows_appimages_only) {
  EXPECT_EQ(dk::velto_dravik_installed(runtime), json::array());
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
    if (entry["key"] != "Notes-2.4.1-x86_64.AppImage") continue;
    EXPECT_EQ(entry, (json{{"key", "Notes-2.4.1-x86_64.AppImage"},
                           {"location", (sandbox.applications() / "Notes-2.4.1-x86_64.AppImage").string()},
                           {"name", "Notes-2.4.1-x86_64"},
                           {"version", "2.4.1"}}));
  }
  unsetenv("HOME");
  EXPECT_EQ(dk::velto_dravik_installed(runtime), json::array());
}

// A program that leaves a mark, so a test sees that it was started.
fs::path marking_program(const fs::path& path, const fs::path& mark) {
  fs::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\necho \"$#\" > '" + mark.string() + "'\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST_F(store, launch_starts_only_installed_velto_programs) {
  const fs::path mark = sandbox.tmp() / "started";
  velto::test::stand_ins bin;  // a launch never looks a name up on PATH
  bin.add("velto-tool");
  bin.first();
  struct row {
    const char* what;
    std::string path;  // as the page sends it
    fs::path program;  // made before the call, when not empty
    fw::reply answer;
  };
  const fs::path apps = sandbox.applications();
  const row rows[] = {
      {"quoted", "\"" + (apps / "Velto-Notes.AppImage").string() + "\"", apps / "Velto-Notes.AppImage",
       json(nullptr)},
      {"word in a folder only", (sandbox.home() / "velto-apps/tool").string(),
       sandbox.home() / "velto-apps/tool", json(nullptr)},
      {"Persian word", (sandbox.home() / "ولتو/tool").string(), sandbox.home() / "ولتو/tool", json(nullptr)},
      {"upper case", (apps / "VELTO.AppImage").string(), apps / "VELTO.AppImage", json(nullptr)},
      {"system program", "/usr/bin/true", {}, refused("not a Velto program")},
      {"missing", (apps / "Velto-Gone.AppImage").string(), {}, refused("not installed")},
      {"not on PATH", "velto-tool", {}, refused("not installed")},
      {"cut short by a NUL", std::string("/usr/bin/true\0velto", 19), {}, refused("not installed")},
  };
  for (const row& r : rows) {
    fs::remove(mark);
    if (!r.program.empty()) marking_program(r.program, mark);
    EXPECT_EQ(dk::velto_dravik_launch(r.path), r.answer) << r.what;
    if (r.answer) {
      EXPECT_TRUE(soon([&] { return read_file(mark) == "0\n"; })) << r.what;
    }
  }
  EXPECT_EQ(bin.args_of("velto-tool"), std::nullopt);
  write_file(apps / "Velto-Text.AppImage", "not a program");
  EXPECT_EQ(dk::velto_dravik_launch((apps / "Velto-Text.AppImage").string()),
            refused(velto::os_error_text(EACCES)));
}

}  // namespace
