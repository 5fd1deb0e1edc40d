// The self-update's commands on real files: progress events, the installer by kind, the delayed exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/common/os_error.hpp"
#include "src/dravik/commands.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/unit/dravik_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
namespace dk = velto::dravik;
using namespace velto::test::dravik_helpers;
using namespace std::chrono_literals;
using nlohmann::json;

// Shared with the delayed-exit thread, which may outlive the test's own frame.
struct exit_record {
  std::mutex mutex;
  std::vector<int> codes;
  std::chrono::steady_clock::time_point asked;
};

struct update : ::testing::Test {
  velto::test::dravik_sandbox sandbox;
  dk::update_download_slot slot;
  std::vector<std::pair<std::string, std::string>> events;
  std::shared_ptr<exit_record> exits = std::make_shared<exit_record>();

  dk::event_sink sink() {
    return [this](std::string event, std::string payload) {
      events.emplace_back(std::move(event), std::move(payload));
      return true;
    };
  }
  dk::exit_requester requester() {
    return [record = exits](int code) {
      std::lock_guard lock(record->mutex);
      record->codes.push_back(code);
      record->asked = std::chrono::steady_clock::now();
      return true;
    };
  }
  std::vector<int> exit_codes() {
    std::lock_guard lock(exits->mutex);
    return exits->codes;
  }
  fs::path download(const std::string& name, std::string_view bytes,
                    std::optional<std::uint64_t> total = {}) {
    auto path = dk::velto_update_begin(slot, name, total);
    EXPECT_TRUE(path) << path.error();
    EXPECT_TRUE(dk::velto_update_chunk(slot, base64(bytes), sink()));
    return path ? fs::path(path->get<std::string>()) : fs::path();
  }
  std::vector<dk::install_question> asked;
  bool yes = true;
  dk::confirmer confirm = [this](const dk::install_question& q) {
    asked.push_back(q);
    return yes ? dk::answer::yes : dk::answer::no;
  };
  fw::reply install() {
    return dk::velto_update_install(
        slot, {"main", "main", "vlapp://localhost/index.html", "vlapp://localhost"}, confirm, requester());
  }
};

TEST_F(update, each_chunk_reports_progress_after_it_is_written) {
  auto path = dk::velto_update_begin(slot, "shell.AppImage", 200);
  ASSERT_TRUE(path && path->is_string());
  EXPECT_EQ(fs::path(path->get<std::string>()).filename(), "shell.AppImage");
  EXPECT_EQ(fs::path(path->get<std::string>()).parent_path().parent_path(), sandbox.update_folder());
  EXPECT_EQ(dk::velto_update_chunk(slot, "QQ", sink()), json(1));
  EXPECT_EQ(dk::velto_update_chunk(slot, base64(std::string(198, 'x')), sink()), json(199));
  EXPECT_EQ(dk::velto_update_chunk(slot, base64(std::string(2, 'x')), sink()),
            refused("more data than announced"));
  EXPECT_EQ(dk::velto_update_chunk(slot, "QQ-_", sink()), refused("bad base64"));
  EXPECT_EQ(dk::velto_update_chunk(slot, "QQ", {}), json(200));  // no loop to tell: still written
  using event = std::pair<std::string, std::string>;
  EXPECT_EQ(events, (std::vector<event>{
                        {"velto://update-progress", R"({"received":1,"total":200,"percent":1})"},
                        {"velto://update-progress", R"({"received":199,"total":200,"percent":100})"},
                    }));

  events.clear();
  EXPECT_TRUE(dk::velto_update_begin(slot, "shell.AppImage", std::nullopt));
  EXPECT_EQ(dk::velto_update_chunk(slot, "QUJD", sink()), json(3));
  EXPECT_EQ(events,
            (std::vector<event>{{"velto://update-progress", R"({"received":3,"total":0,"percent":-1})"}}));
  // A page that cannot be told does not fail the chunk.
  EXPECT_EQ(dk::velto_update_chunk(slot, "QUJD", [](std::string, std::string) { return false; }), json(6));
}

TEST_F(update, install_checks_the_file_and_keeps_it_pending) {
  EXPECT_EQ(install(), refused("no download in progress"));
  EXPECT_EQ(dk::velto_update_chunk(slot, "QUJD", sink()), refused("no download in progress"));

  fs::path path = download("Setup.EXE", std::string(10, 'x'), 12);
  EXPECT_EQ(install(), refused("size mismatch"));
  fs::resize_file(path, 9);
  EXPECT_EQ(install(), refused("incomplete download"));
  fs::resize_file(path, 0);
  EXPECT_EQ(install(), refused("incomplete download"));
  fs::remove(path);
  EXPECT_EQ(install(), refused("incomplete download"));

  // As created the file is not executable: the start fails, and nothing else happens.
  path = download("Setup.EXE", "#!/bin/sh\n");
  EXPECT_EQ(install(), refused("Failed to start installer: " + velto::os_error_text(EACCES)));
  EXPECT_EQ(read_file(path), "#!/bin/sh\n");
  auto pending = *slot.slot.with_lock([](dk::download_slot& s) { return s; });
  EXPECT_EQ(pending.path, path.string());
  EXPECT_EQ(pending.received, 10u);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(exit_codes(), std::vector<int>{});

  EXPECT_THROW((void)slot.slot.with_lock([](dk::download_slot&) { throw std::runtime_error("holder"); }),
               std::runtime_error);
  EXPECT_EQ(install(), refused("state poisoned"));
  EXPECT_EQ(dk::velto_update_begin(slot, "Setup.EXE", 1), refused("state poisoned"));
  EXPECT_EQ(dk::velto_update_chunk(slot, "QUJD", sink()), refused("state poisoned"));
}

// A recording installer: its arguments, then where its standard streams point.
std::string recording_installer(const fs::path& record) {
  return std::string("#!/bin/sh\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n") +
         "printf '%s\\n' \"$@\" \"$streams\" > '" + record.string() + ".tmp'\n" + "mv '" + record.string() +
         ".tmp' '" + record.string() + "'\n";
}

TEST_F(update, the_installer_fits_the_kind_and_the_shell_exits_after_it) {
  const fs::path record = sandbox.tmp() / "installer.args";
  velto::test::stand_ins bin;
  bin.add("xdg-open");
  bin.first();
  char own_stdin[4096] = {};
  ASSERT_GT(readlink("/proc/self/fd/0", own_stdin, sizeof own_stdin - 1), 0);
  const std::string streams = std::string(own_stdin) + "\n/dev/null\n/dev/null\n";

  struct row {
    std::string name;
    std::vector<std::string> xdg_open;  // empty: the file itself ran, with `args`
    std::string args;
  };
  const row rows[] = {
      {"Setup.EXE", {}, "/S\n/UPDATE\n/R\n"},
      {"up.msi", {}, "/S\n/UPDATE\n/R\n"},
      {"shell.AppImage", {}, ""},
      {"shell.deb", {"!"}, ""},
      {"shell.zip", {"!"}, ""},
  };
  for (const row& r : rows) {
    fs::remove(record);
    bin.forget("xdg-open");
    const std::string script = recording_installer(record);
    fs::path path;
    if (r.name.ends_with(".zip")) {
      // No page can begin such a file; one left pending some other way still goes to xdg-open.
      path = sandbox.update_folder() / "dl-zip" / r.name;
      fs::create_directories(path.parent_path());
      write_file(path, script);
      (void)slot.slot.with_lock([&](dk::download_slot& s) { s = {path.string(), 0, script.size()}; });
    } else {
      path = download(r.name, script);
    }
    if (r.name.ends_with(".EXE") || r.name.ends_with(".msi")) fs::permissions(path, fs::perms::owner_all);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(install(), json(path.string())) << r.name;
    if (r.xdg_open.empty()) {
      EXPECT_TRUE(soon([&] { return fs::exists(record); })) << r.name;
      EXPECT_EQ(read_file(record), r.args + streams) << r.name;
    } else {
      EXPECT_TRUE(soon([&] { return bin.args_of("xdg-open").has_value(); })) << r.name;
      EXPECT_EQ(bin.args_of("xdg-open"), std::vector<std::string>{path.string()}) << r.name;
    }
    if (r.name == "shell.AppImage") {
      EXPECT_EQ(mode_of(path), 0755u);
    }
    EXPECT_EQ(read_file(path), script) << r.name;  // never deleted
    ASSERT_TRUE(soon([&] { return exit_codes().size() == 1; })) << r.name;
    EXPECT_EQ(exit_codes(), std::vector<int>{0});
    EXPECT_GE(exits->asked - started, 900ms) << r.name;
    exits->codes.clear();
  }
}

// A no starts nothing and asks for no exit; the download stays pending, so a later yes starts it once.
TEST_F(update, the_installer_starts_only_after_a_yes) {
  const fs::path runs = sandbox.tmp() / "runs";
  const std::string script = "#!/bin/sh\necho run >> '" + runs.string() + "'\n";
  fs::path path = download("shell.AppImage", script, script.size());
  yes = false;
  EXPECT_EQ(install(), refused("cancelled by the user"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].file_name, "shell.AppImage");
  EXPECT_EQ(asked[0].size, script.size());
  EXPECT_EQ(asked[0].origin, "vlapp://localhost");
  EXPECT_EQ(asked[0].window_label, "main");
  EXPECT_NE(mode_of(path), 0755u);  // not even made executable
  confirm = {};
  EXPECT_EQ(install(), refused("cancelled by the user"));
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& s) { return s.path; }), path.string());

  confirm = [&](const dk::install_question&) { return dk::answer::yes; };
  EXPECT_EQ(install(), json(path.string()));
  ASSERT_TRUE(soon([&] { return exit_codes().size() == 1; }));
  EXPECT_EQ(read_file(runs), "run\n");
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

// What the page sends while the user is asked is not part of what they said yes to: nothing starts.
TEST_F(update, a_yes_holds_only_for_the_file_asked_about) {
  const fs::path runs = sandbox.tmp() / "runs";
  const std::string script = "#!/bin/sh\necho run >> '" + runs.string() + "'\n";
  fs::path path = download("shell.AppImage", script);
  const std::string more = "echo more >> '" + runs.string() + "'\n";
  confirm = [&](const dk::install_question&) {
    EXPECT_TRUE(dk::velto_update_chunk(slot, base64(more), sink()));
    return dk::answer::yes;
  };
  EXPECT_EQ(install(), refused("incomplete download"));
  EXPECT_NE(mode_of(path), 0755u);  // made executable only on the way to its start
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& s) { return s.path; }), path.string());

  // A begin meanwhile replaces the download asked about, which goes; the new one is not started either.
  fs::path replacing;
  confirm = [&](const dk::install_question&) {
    replacing = download("shell.AppImage", script);
    return dk::answer::yes;
  };
  EXPECT_EQ(install(), refused("incomplete download"));
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& s) { return s.path; }), replacing.string());
  EXPECT_FALSE(fs::exists(runs));

  // Another question over the window: nothing is shown or started, and the download stays pending.
  confirm = [](const dk::install_question&) { return dk::answer::already_asking; };
  EXPECT_EQ(install(), refused("another install is waiting for the user"));
  EXPECT_EQ(slot.slot.with_lock([](dk::download_slot& s) { return s.path; }), replacing.string());
  EXPECT_EQ(exit_codes(), std::vector<int>{});
}

TEST(delayed_exit_thread, ends_the_process_itself_when_the_loop_cannot_be_asked) {
  const dk::exit_requester undeliverable[] = {{}, [](int) { return false; }};
  for (const auto& request : undeliverable) {
    // The thread ends the child with 0; returning here would end it with 1.
    const int status = velto::test::wait_status_of_child([&] {
      dk::delayed_exit_thread(request, 10ms);
      return false;
    });
    EXPECT_TRUE(velto::test::exited_with_zero(status)) << status;
  }
}

}  // namespace
