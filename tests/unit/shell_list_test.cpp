#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/terminal/commands.hpp"
#include "src/terminal/shells.hpp"
#include "tests/support/environment_guard.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class shell_list : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velto-shells.XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* name : {"mine", "zsh", "fish", "rbash", "nologin"}) std::ofstream(dir_ / name) << "";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string in_dir(const char* name) const { return (dir_ / name).string(); }
  std::string shells_file(const std::string& text) const {
    const fs::path file = dir_ / "shells";
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  // The listed paths, in order.
  std::vector<std::string> paths(const std::string& file) const {
    std::vector<std::string> out;
    const json listed = velto::terminal::list_shells(file);
    for (const auto& entry : listed["shells"]) out.push_back(entry["path"]);
    return out;
  }

  velto::test::environment_guard shell_{{"SHELL"}};
  fs::path dir_;
};

TEST_F(shell_list, the_users_shell_comes_first_and_the_file_lines_are_filtered) {
  setenv("SHELL", in_dir("mine").c_str(), 1);
  const std::string file = shells_file(
      "# /etc/shells: valid login shells\n"
      "/bin/sh\n"
      "/usr/bin/sh\n"
      "  " +
      in_dir("zsh") + " \t\n" + in_dir("zsh") + "\n" + in_dir("mine") + "\n" + in_dir("fish") + "\r\n" +
      in_dir("nologin") + "\n" +
      "/usr/sbin/nologin\n"
      "/bin/false\n"
      "/bin/sh # login\n" +
      in_dir("rbash") + "\n" + in_dir("missing") +
      "\n"
      "relative/sh\n"
      "\n");
  EXPECT_EQ(paths(file), (std::vector<std::string>{in_dir("mine"), "/bin/sh", in_dir("zsh"), in_dir("fish"),
                                                   "/bin/false"}));
  EXPECT_EQ(velto::terminal::list_shells(file)["shells"][2],
            json({{"id", "zsh"}, {"name", "zsh"}, {"path", in_dir("zsh")}}));
}

TEST_F(shell_list, the_first_place_is_shell_or_bash_and_has_no_filter) {
  const std::string empty = shells_file("");
  struct case_ {
    std::optional<std::string> shell;
    std::vector<std::string> listed;
  } cases[] = {
      {std::nullopt, {"/bin/bash"}},
      {in_dir("missing"), {}},  // no fallback for that place
      {"", {}},
      {in_dir("rbash"), {in_dir("rbash")}},
      {in_dir("nologin"), {in_dir("nologin")}},
  };
  for (const auto& c : cases) {
    if (c.shell)
      setenv("SHELL", c.shell->c_str(), 1);
    else
      unsetenv("SHELL");
    EXPECT_EQ(paths(empty), c.listed) << c.shell.value_or("(unset)");
  }
  setenv("SHELL", "/", 1);
  EXPECT_EQ(velto::terminal::list_shells(empty)["shells"],
            json::parse(R"([{"id":"/","name":"/","path":"/"}])"));
}

TEST_F(shell_list, a_file_that_cannot_be_read_or_is_not_utf8_adds_nothing) {
  setenv("SHELL", in_dir("mine").c_str(), 1);
  EXPECT_EQ(paths(in_dir("no-such-file")), std::vector<std::string>{in_dir("mine")});
  EXPECT_EQ(paths(shells_file("/bin/sh\n/bin/\xFF\n")), std::vector<std::string>{in_dir("mine")});
  EXPECT_EQ(paths(dir_.string()), std::vector<std::string>{in_dir("mine")});
}

TEST_F(shell_list, the_command_passes_the_gate_first) {
  setenv("SHELL", in_dir("mine").c_str(), 1);
  EXPECT_EQ(velto::terminal::pty_shells("https://a.velto.test/app/system-monitor", shells_file("/bin/sh\n")),
            fw::reply(std::unexpected("terminal commands are only available in the Terminal app")));
  auto listed = velto::terminal::pty_shells("https://a.velto.test/app/terminal", shells_file("/bin/sh\n"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["shells"].size(), 2u);
}

}  // namespace
