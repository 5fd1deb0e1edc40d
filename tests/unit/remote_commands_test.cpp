#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/remote/commands.hpp"
#include "src/remote/engine.hpp"
#include "src/remote/gate.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
namespace rd = velto::remote;
using nlohmann::json;

constexpr std::string_view remote_panel = "https://a.velto.test/app/remote-desktop?standalone=1";
constexpr const char* engine_name = "veltoremotedesktop";

fw::reply failure(std::string text) {
  return std::unexpected(std::move(text));
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(engine_info, the_last_object_line_counts_and_only_a_running_service_keeps_its_id) {
  const std::pair<const char*, const char*> cases[] = {
      {"starting\n{\"service\":true,\"id\":\"abc\",\"v\":2}\ndone",
       R"({"id":"abc","installed":true,"service":true,"v":2})"},
      {"{\"service\":true,\"id\":1}\n{\"service\":true,\"id\":2}",
       R"({"id":2,"installed":true,"service":true})"},
      // The last "{" line wins even when it is not valid; no falling back to an earlier one.
      {"{\"service\":true,\"id\":1}\n{broken", R"({"id":null,"installed":true})"},
      {"{\"service\":true,\"id\":1} trailing", R"({"id":null,"installed":true})"},
      {"{\"service\":\"yes\",\"id\":1}", R"({"id":null,"installed":true,"service":"yes"})"},
      {"{\"service\":1,\"id\":1}", R"({"id":null,"installed":true,"service":1})"},
      {"{\"id\":1}", R"({"id":null,"installed":true})"},
      {"{\"installed\":false,\"service\":true,\"id\":\"x\"}\r\n",
       R"({"id":"x","installed":true,"service":true})"},
      {"   {\"service\":true,\"id\":3}  \n\n  \n", R"({"id":3,"installed":true,"service":true})"},
      {"log only\n[1,2]", R"({"id":null,"installed":true})"},
      {"", R"({"id":null,"installed":true})"},
  };
  for (const auto& [output, expected] : cases)
    EXPECT_EQ(rd::engine_info(output), json::parse(expected)) << output;
}

class remote_test : public testing::Test {
 protected:
  void SetUp() override { bin_.first(); }

  // An engine that records its arguments and APPDIR, runs `before`, prints `output`, then runs `after`.
  rd::candidate_list engine(const std::string& output, const std::string& before = "",
                            const std::string& after = "") {
    std::ofstream(bin_.dir() / (std::string(engine_name) + ".out"), std::ios::binary) << output;
    bin_.add(engine_name, "printf '%s' \"${APPDIR-unset}\" > \"$0.appdir\"\n" + before +
                              "\n/bin/cat \"$0.out\"\n" + after);
    return {bin_.dir() / "absent" / engine_name, bin_.dir() / engine_name};
  }
  std::string appdir_seen() const { return read_file(bin_.dir() / (std::string(engine_name) + ".appdir")); }

  velto::test::environment_guard appdir_{{"APPDIR"}};
  velto::test::stand_ins bin_;
};

TEST_F(remote_test, info_runs_the_engine_found_first_with_its_folder_as_appdir) {
  setenv("APPDIR", "/somewhere/else", 1);
  auto engines = engine("log line\n{\"service\":true,\"id\":\"123 456\"}\nbye\n");
  EXPECT_EQ(rd::velto_rd_info(remote_panel, engines),
            fw::reply(json({{"id", "123 456"}, {"installed", true}, {"service", true}})));
  EXPECT_EQ(bin_.args_of(engine_name), std::vector<std::string>{"--velto-info"});
  EXPECT_EQ(appdir_seen(), bin_.dir().string());

  engine("");
  EXPECT_EQ(rd::velto_rd_info(remote_panel, engines),
            fw::reply(json({{"id", nullptr}, {"installed", true}})));
  // A chatty engine's standard error is drained alongside, so it cannot stall on a full pipe.
  engine("{\"service\":true,\"id\":7}\n", "/usr/bin/head -c 200000 /dev/zero >&2", "exit 3");
  EXPECT_EQ(rd::velto_rd_info(remote_panel, engines),
            fw::reply(json({{"id", 7}, {"installed", true}, {"service", true}})));
}

TEST_F(remote_test, a_missing_or_unstartable_engine) {
  const rd::candidate_list none = {bin_.dir() / "absent", bin_.dir()};  // a folder is no engine
  EXPECT_EQ(rd::locate_engine(none), std::nullopt);
  EXPECT_EQ(rd::velto_rd_info(remote_panel, none), fw::reply(json({{"installed", false}})));
  EXPECT_EQ(rd::velto_rd_new_password(remote_panel, none), failure("engine not installed"));
  EXPECT_EQ(rd::velto_rd_set_password(remote_panel, none, "long enough"), failure("engine not installed"));

  const fs::path plain = bin_.dir() / "plain";
  std::ofstream(plain) << "not a program";
  fs::create_symlink(plain, bin_.dir() / "link");
  const rd::candidate_list unstartable = {bin_.dir() / "link"};
  EXPECT_EQ(rd::locate_engine(unstartable), bin_.dir() / "link");
  EXPECT_EQ(rd::velto_rd_info(remote_panel, unstartable), failure("Permission denied (os error 13)"));
  EXPECT_EQ(rd::velto_rd_new_password(remote_panel, unstartable), failure("Permission denied (os error 13)"));
}

TEST_F(remote_test, new_password_runs_the_engine_and_passes_nothing_on) {
  auto engines = engine("new password: secret\n", "", "exit 1");
  EXPECT_EQ(rd::velto_rd_new_password(remote_panel, engines), fw::reply(nullptr));
  EXPECT_EQ(bin_.args_of(engine_name), std::vector<std::string>{"--velto-new-password"});
  EXPECT_EQ(appdir_seen(), bin_.dir().string());
}

TEST_F(remote_test, start_runs_systemctl_for_the_user_service_whatever_its_status) {
  bin_.add("systemctl", "exit 5");
  EXPECT_EQ(rd::velto_rd_start(remote_panel), fw::reply(nullptr));
  EXPECT_EQ(bin_.args_of("systemctl"),
            (std::vector<std::string>{"--user", "start", "velto-remote-desktop.service"}));
  bin_.alone();
  std::filesystem::remove(bin_.dir() / "systemctl");
  EXPECT_EQ(rd::velto_rd_start(remote_panel), failure("No such file or directory (os error 2)"));
}

TEST_F(remote_test, set_password_checks_the_password_then_runs_pkexec_on_the_engine) {
  auto engines = engine("");
  bin_.add("pkexec", "printf '%s' \"${APPDIR-unset}\" > \"$0.appdir\"; exit 126");
  const std::string two_byte = "\xC3\xA9";
  struct password_case {
    const char* what;
    std::string password;
    bool accepted;
  } cases[] = {
      {"7 two-byte characters",
       std::string() + two_byte + two_byte + two_byte + two_byte + two_byte + two_byte + two_byte, false},
      {"7 characters", "1234567", false},
      {"8 characters", "12345678", true},
      {"8 two-byte characters",
       two_byte + two_byte + two_byte + two_byte + two_byte + two_byte + two_byte + two_byte, true},
      {"128 bytes", std::string(128, 'a'), true},
      {"129 bytes", std::string(129, 'a'), false},
      {"an apostrophe", "abcd'efgh", false},
      {"a double quote", "abcd\"efgh", false},
      {"a trailing blank, kept", "password ", true},
      {"a NUL, which would cut it short", std::string("pass\0word123", 12), false},
  };
  for (const auto& c : cases) {
    bin_.forget("pkexec");
    const fw::reply expected = c.accepted ? fw::reply(nullptr) : failure("bad password");
    EXPECT_EQ(rd::velto_rd_set_password(remote_panel, engines, c.password), expected) << c.what;
    if (c.accepted) {
      EXPECT_EQ(bin_.args_text("pkexec"),
                (bin_.dir() / engine_name).string() + "\n--password\n" + c.password + "\n")
          << c.what;
    } else {
      EXPECT_FALSE(bin_.args_of("pkexec")) << c.what;
    }
  }
  EXPECT_EQ(read_file(bin_.dir() / "pkexec.appdir"), "unset");
  EXPECT_FALSE(bin_.args_of(engine_name));  // only through pkexec
  EXPECT_EQ(rd::velto_rd_set_password(remote_panel, {bin_.dir() / "absent"}, "short"),
            failure("bad password"));
}

TEST_F(remote_test, every_command_refuses_another_panel_before_looking_for_the_engine) {
  auto engines = engine("{}");
  bin_.add("systemctl");
  bin_.add("pkexec");
  const std::string_view other = "https://a.velto.test/app/system-monitor";
  const fw::reply refused = failure(std::string(rd::refusal));
  EXPECT_EQ(rd::velto_rd_info(other, engines), refused);
  EXPECT_EQ(rd::velto_rd_new_password(other, engines), refused);
  EXPECT_EQ(rd::velto_rd_set_password(other, engines, "x"), refused);
  EXPECT_EQ(rd::velto_rd_start(other), refused);
  for (const char* program : {engine_name, "systemctl", "pkexec"})
    EXPECT_FALSE(bin_.args_of(program)) << program;
}

}  // namespace
