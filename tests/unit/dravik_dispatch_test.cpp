// Store installs through the shell's routing table, with a stand-in installer that waits as pkexec does
// for the administrator: what other calls may do meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/dravik/slots.hpp"
#include "src/main/dispatcher.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/unit/dravik_sandbox.hpp"

namespace {

namespace fs = std::filesystem;
namespace dk = velto::dravik;
using namespace velto::test::dravik_helpers;
using namespace std::chrono_literals;
using nlohmann::json;

// Answers arrive on other threads; each call's answer is kept under its own index.
struct answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<fw::reply>> got;

  std::optional<fw::reply> wait(std::size_t index) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 20s, [&] { return got[index].has_value(); });
    return got[index];
  }
};

struct store_dispatch : ::testing::Test {
  velto::test::dravik_sandbox sandbox;
  velto::test::stand_ins bin;
  fw::state_registry states;
  fw::async_runtime runtime;
  std::shared_ptr<answers> to = std::make_shared<answers>();
  velto::dispatch_env env{states, runtime, "https://velto.test/app/system-monitor", {}};

  // The user, as far as these tests need one: every question is kept and answered yes.
  std::shared_ptr<std::vector<dk::install_question>> asked =
      std::make_shared<std::vector<dk::install_question>>();

  store_dispatch() {
    states.manage(dk::update_download_slot{});
    states.manage(dk::dravik_download_slot{});
    // Waits until the test lets it go, as pkexec waits for a password; then keeps what it was handed.
    bin.add("installer", "while [ ! -e \"$0.go\" ]; do sleep 0.02; done\n/bin/cat \"$4\" > \"$0.saw.$$\"");
    env.dravik_install.tools.pkexec = (bin.dir() / "installer").string();
    env.dravik_install.confirm = [asked = asked](const dk::install_question& q) {
      asked->push_back(q);  // one install at a time asks in these tests
      return dk::answer::yes;
    };
  }
  // A failed assertion must not leave installers waiting for the test's end: they would hold its threads
  // until the suite's time-out.
  ~store_dispatch() override { let_installers_go(); }

  // The index of the call's answer in `to`.
  std::size_t send(std::string name, json body) {
    std::size_t index;
    {
      std::lock_guard lock(to->mutex);
      index = to->got.size();
      to->got.emplace_back();
    }
    fw::responder respond(name, [to = to, index](fw::reply r) {
      std::lock_guard lock(to->mutex);
      to->got[index] = std::move(r);
      to->changed.notify_all();
    });
    fw::call c{name,
               std::move(body),
               {"main", "main", "vlapp://localhost/index.html", "vlapp://localhost"},
               nullptr,
               std::move(respond)};
    EXPECT_TRUE(velto::dispatch(c, env)) << name;
    return index;
  }
  fw::reply now(std::string name, json body) {
    auto answer = to->wait(send(std::move(name), std::move(body)));
    return answer ? *answer : refused("no answer");
  }
  fs::path download(const std::string& name, std::string_view bytes, std::string_view slot = "dravik") {
    auto path = now("velto_" + std::string(slot) + "_begin", {{"filename", name}});
    EXPECT_EQ(now("velto_" + std::string(slot) + "_chunk", {{"data", base64(bytes)}}), json(bytes.size()));
    return path ? fs::path(path->get<std::string>()) : fs::path();
  }
  std::vector<std::string> seen_by_installer() {
    std::vector<std::string> seen;
    for (const auto& e : fs::directory_iterator(bin.dir()))
      if (e.path().filename().string().starts_with("installer.saw.")) seen.push_back(read_file(e.path()));
    std::sort(seen.begin(), seen.end());
    return seen;
  }
  void let_installers_go() { write_file(bin.dir() / "installer.go", ""); }
};

TEST_F(store_dispatch, a_begin_during_a_waiting_install_never_reaches_its_package) {
  const fs::path first = download("tool.deb", "first package");
  const std::size_t install = send("velto_dravik_install", json::object());
  ASSERT_TRUE(soon([&] { return bin.args_of("installer").has_value(); }));

  // The same name again while the installer waits: a file of its own, which the clean-up leaves alone.
  const fs::path second = download("tool.deb", "second package");
  EXPECT_NE(second, first);
  let_installers_go();
  EXPECT_EQ(to->wait(install), fw::reply(json{{"exit", 0}}));
  EXPECT_EQ(seen_by_installer(), std::vector<std::string>{"first package"});
  EXPECT_EQ(bin.args_of("installer"),
            (std::vector<std::string>{"/usr/bin/apt-get", "install", "-y", first.string()}));
  EXPECT_FALSE(fs::exists(first.parent_path()));
  EXPECT_EQ(read_file(second), "second package");

  // The second one is still the pending download, and installs as itself.
  fs::remove(bin.dir() / "installer.args");
  EXPECT_EQ(now("velto_dravik_install", json::object()), fw::reply(json{{"exit", 0}}));
  EXPECT_EQ(seen_by_installer(), (std::vector<std::string>{"first package", "second package"}));
  EXPECT_FALSE(fs::exists(second.parent_path()));
}

TEST_F(store_dispatch, a_window_command_answers_while_installs_wait) {
  // More than the runtime has task workers.
  std::vector<std::size_t> installs;
  for (unsigned i = 0; i <= fw::async_runtime::task_workers; ++i) {
    fs::remove(bin.dir() / "installer.args");
    download("tool-" + std::to_string(i) + ".deb", "package " + std::to_string(i));
    installs.push_back(send("velto_dravik_install", json::object()));
    ASSERT_TRUE(soon([&] { return bin.args_of("installer").has_value(); })) << i;
  }
  // No loop runs here, so the window command answers that; what counts is that it answers at all.
  auto window = now("velto_window_ctl", {{"op", "focus"}});
  EXPECT_FALSE(window);
  EXPECT_EQ(now("velto_dravik_installed", json::object()), fw::reply(json::array()));
  for (std::size_t index : installs) {
    std::lock_guard lock(to->mutex);
    EXPECT_FALSE(to->got[index].has_value()) << "an install ended before the installer was let go";
  }
  let_installers_go();
  for (std::size_t index : installs) EXPECT_EQ(to->wait(index), fw::reply(json{{"exit", 0}}));
  EXPECT_EQ(seen_by_installer().size(), installs.size());
}

// The user's say is the shell's: a no starts nothing and leaves the shell running; a yes starts the
// installer and the shell asks to end, as it always did.
TEST_F(store_dispatch, an_update_install_runs_only_after_a_yes) {
  const fs::path runs = sandbox.tmp() / "runs";
  auto exits = std::make_shared<std::atomic<int>>(0);
  env.request_exit = [exits](int code) {
    if (code == 0) ++*exits;
    return true;
  };
  auto answer = std::make_shared<std::atomic<bool>>(false);
  auto questions = std::make_shared<std::atomic<int>>(0);
  env.dravik_install.confirm = [answer, questions](const dk::install_question& q) {
    ++*questions;
    return q.origin == "vlapp://localhost" && answer->load() ? dk::answer::yes : dk::answer::no;
  };
  const std::string script = "#!/bin/sh\necho run >> '" + runs.string() + "'\n";
  const auto path = now("velto_update_begin", {{"filename", "shell.AppImage"}, {"total", script.size()}});
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(now("velto_update_chunk", {{"data", base64(script)}}), json(script.size()));

  EXPECT_EQ(now("velto_update_install", json::object()), refused("cancelled by the user"));
  EXPECT_EQ(*questions, 1);
  answer->store(true);
  EXPECT_EQ(now("velto_update_install", json::object()), fw::reply(*path));
  ASSERT_TRUE(soon([&] { return *exits == 1; }));
  EXPECT_EQ(read_file(runs), "run\n");  // one start, the one after the yes
  EXPECT_EQ(*exits, 1);
}

// After the yes the download is the installer's alone: a chunk sent then is refused and what runs is
// exactly what the user was asked about.
TEST_F(store_dispatch, after_a_yes_the_update_takes_no_more_bytes) {
  env.request_exit = [](int) { return true; };
  const fs::path copy = sandbox.tmp() / "ran";
  // Copies itself, as it runs, for the test to compare with what was asked about.
  const std::string script = "#!/bin/sh\n/bin/cat \"$0\" > '" + copy.string() + "'\n";
  const fs::path path = download("shell-update.AppImage", script, "update");
  EXPECT_EQ(now("velto_update_install", json::object()), fw::reply(path.string()));
  ASSERT_EQ(asked->size(), 1u);
  EXPECT_EQ(asked->at(0).size, script.size());
  EXPECT_EQ(now("velto_update_chunk", {{"data", base64("echo more\n")}}), refused("no download in progress"));
  ASSERT_TRUE(soon([&] { return fs::exists(copy) && read_file(copy).size() == script.size(); }));
  EXPECT_EQ(read_file(copy), script);
  EXPECT_EQ(read_file(path), script);
  EXPECT_EQ(now("velto_update_install", json::object()), refused("no download in progress"));
}

// A download replaced by a later begin could never be reached again: it goes, in both slots. One an
// install has taken is no longer the slot's.
TEST_F(store_dispatch, a_begin_deletes_the_pending_download_it_replaces) {
  for (std::string_view slot : {"dravik", "update"}) {
    const fs::path first = download("tool.deb", "first", slot);
    const fs::path second = download("tool.deb", "second", slot);
    EXPECT_FALSE(fs::exists(first.parent_path())) << slot;
    EXPECT_EQ(read_file(second), "second") << slot;
  }
  EXPECT_EQ(sandbox.downloads(sandbox.store_folder(), "tool.deb").size(), 1u);
  EXPECT_EQ(sandbox.downloads(sandbox.update_folder(), "tool.deb").size(), 1u);
}

// A Debian package is asked about like a program, before pkexec is handed it; a no starts no installer.
TEST_F(store_dispatch, a_debian_package_is_asked_about_before_the_installer_runs) {
  let_installers_go();
  auto yes = std::make_shared<std::atomic<bool>>(false);
  env.dravik_install.confirm = [asked = asked, yes, bin = bin.dir()](const dk::install_question& q) {
    EXPECT_FALSE(fs::exists(bin / "installer.args")) << "the installer ran before the question";
    asked->push_back(q);
    return yes->load() ? dk::answer::yes : dk::answer::no;
  };
  const fs::path path = download("tool.deb", "package");
  EXPECT_EQ(now("velto_dravik_install", json::object()), refused("cancelled by the user"));
  ASSERT_EQ(asked->size(), 1u);
  EXPECT_EQ(asked->at(0).file_name, "tool.deb");
  EXPECT_EQ(asked->at(0).size, 7u);
  EXPECT_TRUE(asked->at(0).system_package);
  EXPECT_EQ(bin.args_of("installer"), std::nullopt);
  EXPECT_FALSE(fs::exists(path.parent_path()));

  yes->store(true);
  download("tool.deb", "package");
  EXPECT_EQ(now("velto_dravik_install", json::object()), fw::reply(json{{"exit", 0}}));
  EXPECT_EQ(asked->size(), 2u);
  EXPECT_EQ(seen_by_installer(), std::vector<std::string>{"package"});
}

}  // namespace
