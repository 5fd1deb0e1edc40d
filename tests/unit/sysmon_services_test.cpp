#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "config/panel.hpp"
#include "framework/args.hpp"
#include "framework/runtime.hpp"
#include "src/main/dispatcher.hpp"
#include "src/system_monitor/commands.hpp"
#include "src/system_monitor/records.hpp"
#include "src/system_monitor/service_reader.hpp"
#include "tests/support/dispatched_call.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/stand_ins.hpp"

namespace {

// Recorded programs alone on PATH for the test's lifetime, each printing its canned output.
struct printing_stand_ins : velto::test::stand_ins {
  // Cutting PATH down here, before a program is added, means a test that adds none sees every
  // program as missing.
  printing_stand_ins() : stand_ins("sysmon-lists-bin-") { alone(); }
};

namespace fs = std::filesystem;
namespace sm = velto::system_monitor;
using nlohmann::json;
using velto::test::refused;
using velto::test::shown;

constexpr std::string_view panel = velto::compiled_panel_url;
constexpr std::string_view file_manager_panel = "https://a.velto.test/app/file-manager?standalone=1";

fs::path temporary_folder(const char* prefix) {
  // mkdtemp writes the chosen name over the six X's, so it needs a mutable string, which then
  // holds the result.
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is closed at the end of this statement, so the content is in the file
  // before the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// The reply value of the entries, as sysmon_startup answers them.
json startup_json(const std::vector<sm::startup_entry>& entries) {
  return sm::json_list(entries, sm::startup_entry_json);
}

json service(const char* name, const char* start_type, const char* status, const char* display) {
  return json{{"Name", name}, {"StartType", start_type}, {"Status", status}, {"DisplayName", display}};
}

TEST(sysmon_services, parses_systemctl_words) {
  printing_stand_ins bin;
  // The first four words are unit, load, active and sub state; the rest is the description, its
  // words joined by one blank. Four words are enough (four.service gets an empty description),
  // while three.service with three is dropped, as is the empty line. U+00A0 and U+3000 separate
  // words just as blanks do.
  bin.add_printing("systemctl",
                   "cron.service loaded active running Regular background program processing daemon\n"
                   "four.service loaded active exited\n"
                   "three.service not-found inactive\n"
                   "\n"
                   "  blanks.service \t loaded   active  running   Two \t  words  \n"
                   "nbsp.service\u00A0masked inactive dead Held\u00A0back\u3000here\n"
                   "crlf.service loaded failed failed Broken\r\n"
                   "bytes.service loaded active running Caf\xff\n"
                   "last.service loaded inactive dead No newline");
  // Compared as dumped text, which also fixes the order of the entries. dump() throws on invalid
  // UTF-8 by default, so the byte in "Caf\xff" must have been replaced before this point.
  EXPECT_EQ(sm::sysmon_services(panel)->dump(),
            json({{"services",
                   {service("cron.service", "loaded", "active/running",
                            "Regular background program processing daemon"),
                    service("four.service", "loaded", "active/exited", ""),
                    service("blanks.service", "loaded", "active/running", "Two words"),
                    service("nbsp.service", "masked", "inactive/dead", "Held back here"),
                    service("crlf.service", "loaded", "failed/failed", "Broken"),
                    service("bytes.service", "loaded", "active/running", "Caf\uFFFD"),
                    service("last.service", "loaded", "inactive/dead", "No newline")}}})
                .dump());
  // Parsing by word position depends on these options: a legend line or a bullet in front of the
  // unit name would be taken for words of a unit.
  EXPECT_EQ(bin.args_text("systemctl"),
            "list-units\n--type=service\n--all\n--no-legend\n--plain\n--no-pager\n");
}

TEST(sysmon_app_windows, takes_the_third_word_once) {
  printing_stand_ins bin;
  bin.add_printing("wmctrl",
                   "0x01a00003  0 1234   host Terminal\n"
                   "0x01a00007  0 1234   host Terminal, second window\n"
                   "0x01e00001 -1 0      host Desktop\n"
                   "0x02000001  0 +12    host Plus\n"
                   "0x02000002\u00A00\u00A077\u00A0host No-break spaces\r\n"
                   "0x02000003  0 -5     host Negative\n"
                   "0x02000004  0 12a    host Trailing letter\n"
                   "0x02000005  0 4294967296 host Too large\n"
                   "0x02000006  0 ++9    host Two signs\n"
                   "0x02000007  0\n"
                   "garbage\n"
                   "0x02000008  0 4294967295 host Largest\n"
                   "0x02000009  0 12     host Same as +12\n");
  // Ids keep the order in which they are first seen: 1234 appears twice and is listed once, and
  // the final 12 repeats +12. The desktop's 0 is left out, as are -5, 12a, ++9 and 4294967296,
  // which is one past 32 bits.
  EXPECT_EQ(sm::sysmon_app_windows(panel)->dump(), json({{"pids", {1234, 12, 77, 4294967295u}}}).dump());
  EXPECT_EQ(bin.args_text("wmctrl"), "-lp\n");
}

// A program that is missing (or that fails and prints nothing) leaves the lists empty, never an error.
TEST(sysmon_lists, missing_programs_give_empty_lists) {
  printing_stand_ins bin;  // nothing on PATH
  EXPECT_EQ(sm::sysmon_services(panel)->dump(), R"({"services":[]})");
  EXPECT_EQ(sm::sysmon_app_windows(panel)->dump(), R"({"pids":[]})");
}

TEST(sysmon_lists, refused_in_another_panels_build) {
  printing_stand_ins bin;
  // Both programs are in place with valid output, so an empty or missing result cannot be mistaken
  // for a refusal.
  bin.add_printing("systemctl", "cron.service loaded active running Cron\n");
  bin.add_printing("wmctrl", "0x01 0 55 host W\n");
  for (auto command : {sm::sysmon_services, sm::sysmon_startup, sm::sysmon_app_windows})
    EXPECT_EQ(command(file_manager_panel).error(), sm::refusal);
  EXPECT_FALSE(fs::exists(fs::path(getenv("PATH")) / "systemctl.args"));
  EXPECT_FALSE(fs::exists(fs::path(getenv("PATH")) / "wmctrl.args"));
}

TEST(desktop_entry_value, first_exact_key_untrimmed) {
  const struct {
    const char* text;
    const char* key;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"Name=Plain\nName=Second\n", "Name", "Plain"},
      {"Name[de]=Deutsch\nName=Plain\n", "Name", "Plain"},
      {"Names=No\nName =Blank\n Name=Indented\n", "Name", std::nullopt},
      {"Name= padded \r\n", "Name", " padded "},
      {"[Other]\nExec=from-other\n[Desktop Entry]\nExec=main\n", "Exec", "from-other"},
      {"Exec=\n", "Exec", ""},
      {"Exec=a=b", "Exec", "a=b"},
      {"", "Exec", std::nullopt},
  };
  // Section headers are not looked at, so Exec under [Other] wins by coming first. The key ends at
  // the first equals sign, hence "a=b" stays whole, and "Name =" is a different key. An empty
  // value is distinct from an absent key.
  for (const auto& c : cases) EXPECT_EQ(sm::desktop_entry_value(c.text, c.key), c.expected) << c.text;
}

// The user's and the system's autostart folders, each entry in listing order (which is unsorted).
class startup_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = temporary_folder("sysmon-home-");
    root_ = temporary_folder("sysmon-root-");
    const fs::path user = home_ / ".config/autostart";
    // Hidden=true, exactly so, is what turns an entry off. "True" and " true" in the files below
    // leave theirs enabled.
    write_file(user / "alpha.desktop", "[Desktop Entry]\nName=Alpha\nExec=alpha --start\nHidden=true\n");
    // Without a Name the file name minus its extension is shown. The empty Exec gives an empty
    // command, not null.
    write_file(user / "x.desktop", "[Desktop Entry]\nExec=\n");
    write_file(user / "capital.Hidden.desktop", "Name=Capital\nHidden=True\n");
    write_file(user / "blank.desktop", "Name=Blank\nHidden= true\r\n");
    write_file(user / "latin1.desktop", "Name=Caf\xe9\nExec=cafe\n");
    // The extension must be exactly ".desktop": this file and the next two are expected to be left
    // out altogether.
    write_file(user / "upper.DESKTOP", "Name=Upper\n");
    write_file(user / "desktop", "Name=No extension\n");
    write_file(user / "notes.desktop.txt", "Name=Other extension\n");
    // Entries that cannot be read as a regular file, such as this folder, the FIFO and the link,
    // are still listed by file name with a null command.
    fs::create_directories(user / "folder.desktop");
    // Opening a FIFO for reading waits for a writer unless it is opened without blocking.
    ASSERT_EQ(mkfifo((user / "fifo.desktop").c_str(), 0600), 0);
    // A link is not followed (it might lead to any file at all), and only the first 64 KiB of an
    // entry are read: a Name further on is not seen.
    write_file(home_ / "target.desktop", "Name=Linked target\nExec=target\n");
    fs::create_symlink(home_ / "target.desktop", user / "linked.desktop");
    // 70 KiB of filler puts Name past the 65536 bytes read, so the entry is called "large" after
    // its file, while Exec at the start is still found.
    write_file(user / "large.desktop", "Exec=large\n" + std::string(70 * 1024, '#') + "\nName=Too far\n");
    // Has the same file name as the user's alpha.desktop; both are listed, since neither folder's
    // entry replaces the other's.
    write_file(root_ / "etc/xdg/autostart/alpha.desktop", "Name=System Alpha\nExec=/usr/bin/alpha\n");
  }
  void TearDown() override {
    // The error_code overload reports failure without throwing, so a cleanup problem does not fail
    // the test.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    fs::remove_all(root_, ignored);
  }

  // The command is a json value because an entry without Exec has null there, which differs from
  // an empty string.
  static json entry(const std::string& location, const char* name, json command, bool enabled) {
    return json{{"Name", name}, {"Command", command}, {"Location", location}, {"Enabled", enabled}};
  }

  // The reply with each folder's entries sorted, after checking that the user's come first.
  static std::vector<std::string> comparable(const json& entries, const std::string& user) {
    std::vector<std::string> shown;
    bool system_seen = false;
    for (const json& e : entries) {
      const bool is_user = e["Location"] == user;
      EXPECT_FALSE(is_user && system_seen) << "a user entry after a system one";
      system_seen = system_seen || !is_user;
      // The leading digit keeps the user's entries ahead of the system's when sorting; within a
      // folder the order is then that of the dumped text, independent of the directory listing.
      shown.push_back((is_user ? "0" : "1") + e.dump());
    }
    std::sort(shown.begin(), shown.end());
    return shown;
  }

  fs::path home_, root_;
};

TEST_F(startup_fixture, reads_both_folders) {
  const std::string user = home_.string() + "/.config/autostart";
  // The system entry's location is expected without the root_ prefix, although its file lies below
  // root_.
  const json expected = {
      entry(user, "Alpha", "alpha --start", false),
      entry(user, "x", "", true),
      entry(user, "Capital", nullptr, true),
      entry(user, "Blank", nullptr, true),
      entry(user, "latin1", nullptr, true),  // not UTF-8: read as an empty file
      entry(user, "folder", nullptr, true),
      entry(user, "fifo", nullptr, true),
      entry(user, "linked", nullptr, true),
      entry(user, "large", "large", true),
      entry("/etc/xdg/autostart", "System Alpha", "/usr/bin/alpha", true),
  };
  // A thread of its own is needed for the time limit below; a deferred task would not start until
  // get().
  auto reading = std::async(std::launch::async,
                            [&] { return startup_json(sm::read_startup_entries(home_.string(), root_)); });
  // The future of std::async waits for its task when destroyed, so returning with the reader still
  // stuck would hang. Opening the FIFO for writing releases it, and closing it again gives end of
  // file.
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Lets the stuck reader go, so the test fails instead of hanging.
    std::ofstream((home_ / ".config/autostart/fifo.desktop").string()) << "";
    FAIL() << "blocked on the FIFO";
  }
  EXPECT_EQ(comparable(reading.get(), user), comparable(expected, user));
}

TEST_F(startup_fixture, missing_folders_are_skipped) {
  EXPECT_EQ(startup_json(sm::read_startup_entries((home_ / "nobody").string(), (root_ / "none").string())),
            json::array());
}

// HOME picks the user's folder; unset or not UTF-8, it counts as empty ("/.config/autostart").
TEST_F(startup_fixture, home_from_the_environment) {
  const char* saved = getenv("HOME");
  // Copied because the pointer from getenv may no longer be valid after HOME is set.
  const std::string old_home = saved ? saved : "";
  setenv("HOME", home_.c_str(), 1);
  json with_home = sm::sysmon_startup(panel)->at("startup");
  unsetenv("HOME");
  json unset = sm::sysmon_startup(panel)->at("startup");
  setenv("HOME", (home_.string() + "\xff").c_str(), 1);
  json not_text = sm::sysmon_startup(panel)->at("startup");
  if (saved) setenv("HOME", old_home.c_str(), 1);

  // An empty home with the real root reads whatever this machine holds, so the two replies are
  // compared with this reading and not with a fixed list.
  const json from_root = startup_json(sm::read_startup_entries("", "/"));
  EXPECT_EQ(unset, from_root);
  EXPECT_EQ(not_text, from_root);
  const std::string user = home_.string() + "/.config/autostart";
  std::size_t from_home = 0;
  for (const json& e : with_home) from_home += e["Location"] == user;
  // Of the twelve names SetUp puts in the user's folder, the three without the exact extension
  // drop out.
  EXPECT_EQ(from_home, 9u);
}

TEST(sysmon_lists, dispatcher_rows) {
  printing_stand_ins bin;
  bin.add_printing("systemctl", "cron.service loaded active running Cron\n");
  bin.add_printing("wmctrl", "0x01 0 55 host W\n");
  // HOME's folder holds one entry; the system's folder is whatever this machine has, so the row is
  // checked by its first entry and the folder of the rest.
  const fs::path home = temporary_folder("sysmon-startup-row-");
  const std::string user = (home / ".config/autostart").string();
  write_file(home / ".config/autostart/only.desktop", "Name=Only\nExec=only --now\n");
  // Constructed before setenv, while HOME still has its former value.
  velto::test::environment_guard saved({"HOME"});
  setenv("HOME", home.c_str(), 1);
  const struct {
    const char* name;
    std::string_view panel;
    fw::reply expected;
  } cases[] = {
      {"sysmon_services", panel,
       json{{"services", {service("cron.service", "loaded", "active/running", "Cron")}}}},
      {"sysmon_services", file_manager_panel, refused(sm::refusal)},
      {"sysmon_app_windows", panel, json{{"pids", {55}}}},
      {"sysmon_app_windows", file_manager_panel, refused(sm::refusal)},
      {"sysmon_startup", file_manager_panel, refused(sm::refusal)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(velto::test::dispatch_now(c.name, json::object(), c.panel)), shown(c.expected)) << c.name;

  const fw::reply startup = velto::test::dispatch_now("sysmon_startup", json::object(), panel);
  ASSERT_TRUE(startup) << startup.error();
  const json& entries = startup->at("startup");
  // Stops the test here because indexing an empty const array is undefined.
  ASSERT_FALSE(entries.empty());
  // The user's folder comes before the system's, so its single entry must be the first.
  EXPECT_EQ(entries[0],
            (json{{"Name", "Only"}, {"Command", "only --now"}, {"Location", user}, {"Enabled", true}}));
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(entries[i]["Location"], "/etc/xdg/autostart") << i;
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
