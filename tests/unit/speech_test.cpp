#include "src/main/speech.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/panel.hpp"
#include "framework/args.hpp"
#include "framework/errors.hpp"
#include "src/common/os_error.hpp"
#include "src/main/dispatcher.hpp"
#include "tests/support/descriptors.hpp"
#include "tests/support/dispatched_call.hpp"
#include "tests/support/environment_guard.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using args_list = std::vector<std::string>;

std::string real_which() {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');)
    if (!dir.empty() && access((fs::path(dir) / "which").c_str(), X_OK) == 0) return dir + "/which";
  return "/usr/bin/which";
}

enum class stand_in { recording, absent, unstartable };

// A search path holding the system's `which` and, by kind, a spd-say that appends its arguments to a log
// (each call: the count, then the arguments, all NUL-terminated), none, or one that exec cannot start.
struct speech_bin {
  fs::path root;
  fs::path bin;
  fs::path log;

  explicit speech_bin(stand_in kind) {
    std::string made = (fs::temp_directory_path() / "speech-XXXXXX").string();
    if (mkdtemp(made.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root = made;
    bin = root / "bin";
    log = root / "calls";
    fs::create_directories(bin);
    fs::create_symlink(real_which(), bin / "which");
    set_spd_say(kind);
  }
  ~speech_bin() { fs::remove_all(root); }
  speech_bin(const speech_bin&) = delete;
  speech_bin& operator=(const speech_bin&) = delete;

  void set_spd_say(stand_in kind) {
    fs::path program = bin / "spd-say";
    fs::remove(program);
    if (kind == stand_in::absent) return;
    std::ofstream(program) << (kind == stand_in::recording
                                   ? "#!/bin/bash\nprintf '%s\\0' \"$#\" \"$@\" >> '" + log.string() + "'\n"
                                   : std::string("#!/nonexistent/interpreter\n"));
    fs::permissions(program, fs::perms::owner_all);
  }

  std::string path() const { return bin.string(); }

  std::vector<args_list> calls() const {
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> fields;
    for (std::string field; std::getline(in, field, '\0');) fields.push_back(field);
    std::vector<args_list> out;
    for (std::size_t i = 0; i < fields.size();) {
      std::size_t count = std::stoul(fields[i]);
      if (i + 1 + count > fields.size()) break;  // still being written
      out.emplace_back(fields.begin() + i + 1, fields.begin() + i + 1 + count);
      i += 1 + count;
    }
    return out;
  }

  // The speaking process runs on its own; the main context is turned meanwhile so that it is reaped.
  std::vector<args_list> wait_for_calls(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      auto got = calls();
      if (got.size() >= count || std::chrono::steady_clock::now() > deadline) return got;
      std::this_thread::sleep_for(5ms);
    }
  }
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Zombie children of this process, read from /proc.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (state == 'Z' && parent == getpid()) ++zombies;
  }
  return zombies;
}

TEST(tts_speak, stops_then_speaks_with_rate_lang_and_text) {
  const std::string persian_400 = repeat("س", 399) + "😀";
  struct speak_case {
    const char* what;
    std::string text;
    std::optional<std::string> lang;
    std::optional<double> rate;
    args_list expected;
  };
  const speak_case cases[] = {
      {"defaults", "سلام", std::nullopt, std::nullopt, {"-r", "0", "--", "سلام"}},
      {"rate 1", "a", std::nullopt, 1.0, {"-r", "0", "--", "a"}},
      {"rate 0.5", "a", std::nullopt, 0.5, {"-r", "-50", "--", "a"}},
      {"rate 0.1", "a", std::nullopt, 0.1, {"-r", "-90", "--", "a"}},
      {"rate below the range", "a", std::nullopt, 0.015, {"-r", "-90", "--", "a"}},
      {"rate 2", "a", std::nullopt, 2.0, {"-r", "100", "--", "a"}},
      {"rate above the range", "a", std::nullopt, 5.0, {"-r", "100", "--", "a"}},
      {"half rounds away from zero, up", "a", std::nullopt, 1.125, {"-r", "13", "--", "a"}},
      {"half rounds away from zero, down", "a", std::nullopt, 0.875, {"-r", "-13", "--", "a"}},
      {"single precision decides", "a", std::nullopt, 0.425, {"-r", "-58", "--", "a"}},
      {"lang with region", "a", "fa-IR", std::nullopt, {"-r", "0", "-l", "fa", "--", "a"}},
      {"lang with underscore", "a", "en_US", std::nullopt, {"-r", "0", "-l", "en", "--", "a"}},
      {"lang alone, case kept", "a", "DE", std::nullopt, {"-r", "0", "-l", "DE", "--", "a"}},
      {"first separator wins", "a", "zh_Hant-TW", std::nullopt, {"-r", "0", "-l", "zh", "--", "a"}},
      {"lang starting with a separator", "a", "-IR", std::nullopt, {"-r", "0", "-l", "", "--", "a"}},
      {"empty lang", "a", "", std::nullopt, {"-r", "0", "-l", "", "--", "a"}},
      {"text that looks like an option", "-w", std::nullopt, std::nullopt, {"-r", "0", "--", "-w"}},
      {"text that is the separator", "--", std::nullopt, std::nullopt, {"-r", "0", "--", "--"}},
      {"kept untrimmed", "  سلام \n", std::nullopt, std::nullopt, {"-r", "0", "--", "  سلام \n"}},
      {"cut at 400 scalars",
       persian_400 + repeat("ب", 50),
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", persian_400}},
      {"400 scalars stay whole", persian_400, std::nullopt, std::nullopt, {"-r", "0", "--", persian_400}},
  };
  speech_bin bin(stand_in::recording);
  for (const auto& c : cases) {
    fs::remove(bin.log);
    EXPECT_EQ(velto::tts_speak(bin.path(), c.text, c.lang, c.rate), fw::reply(nullptr)) << c.what;
    auto calls = bin.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 2u) << c.what;
    EXPECT_EQ(calls[0], args_list{"-C"}) << c.what;
    EXPECT_EQ(calls[1], c.expected) << c.what;
  }
  // Each speaking process was left to run, but none is left behind as a zombie.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (zombie_children() > 0 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(zombie_children(), 0);
}

TEST(tts_speak, blank_text_runs_nothing) {
  const std::string texts[] = {"", " \n\t\r", "\u3000\u00a0\u2028\u200a", repeat(" ", 400) + "x"};
  speech_bin bin(stand_in::recording);
  for (const auto& text : texts) {
    EXPECT_EQ(velto::tts_speak(bin.path(), text, "fa-IR", 1.0), fw::reply(nullptr)) << text;
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(bin.log));
}

// The speech program gets our standard streams and nothing else of ours.
TEST(tts_speak, the_speech_program_holds_only_the_standard_streams) {
  speech_bin bin(stand_in::absent);
  const fs::path program = bin.bin / "spd-say", report = bin.root / "fds";
  std::ofstream(program) << "#!/bin/sh\n" << velto::test::report_descriptors_to(report.string());
  fs::permissions(program, fs::perms::owner_all);
  velto::test::leaked_descriptor leaked;
  ASSERT_GE(leaked.get(), 3);
  EXPECT_EQ(velto::tts_speak(bin.path(), "hello", std::nullopt, std::nullopt), fw::reply(nullptr));
  for (int i = 0; i < 1000 && !fs::exists(report); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(report));
  EXPECT_EQ(velto::test::extra_descriptors(report.string(), program.string()),
            (std::map<int, std::string>{}));
}

TEST(speech, without_spd_say) {
  speech_bin bin(stand_in::absent);
  const std::string no_which = (bin.root / "nothing").string();
  for (const std::string& path : {bin.path(), no_which}) {
    EXPECT_EQ(velto::speech_program(path), std::nullopt) << path;
    EXPECT_EQ(velto::tts_speak(path, "سلام", std::nullopt, std::nullopt),
              fw::reply(std::unexpected("no tts backend")));
    EXPECT_EQ(velto::tts_speak(path, "", std::nullopt, std::nullopt),
              fw::reply(std::unexpected("no tts backend")));
    EXPECT_EQ(velto::tts_stop(path), fw::reply(nullptr));
    velto::speech_cache fresh;
    EXPECT_EQ(velto::tts_available(path, fresh), fw::reply(false));
  }
}

TEST(tts_speak, a_speech_program_that_cannot_start_gives_the_os_error) {
  speech_bin bin(stand_in::unstartable);
  EXPECT_EQ(velto::speech_program(bin.path()), "spd-say");
  EXPECT_EQ(velto::tts_speak(bin.path(), "سلام", std::nullopt, std::nullopt),
            fw::reply(std::unexpected(velto::os_error_text(ENOENT))));
  EXPECT_EQ(velto::tts_stop(bin.path()), fw::reply(nullptr));
}

TEST(tts_stop, silences_and_waits) {
  speech_bin bin(stand_in::recording);
  EXPECT_EQ(velto::tts_stop(bin.path()), fw::reply(nullptr));
  EXPECT_EQ(bin.calls(), std::vector<args_list>{{"-C"}});
}

TEST(tts_available, keeps_its_first_answer) {
  speech_bin bin(stand_in::recording);
  velto::speech_cache found;
  EXPECT_EQ(velto::tts_available(bin.path(), found), fw::reply(true));
  bin.set_spd_say(stand_in::absent);
  EXPECT_EQ(velto::tts_available(bin.path(), found), fw::reply(true));

  velto::speech_cache missed;
  EXPECT_EQ(velto::tts_available(bin.path(), missed), fw::reply(false));
  bin.set_spd_say(stand_in::recording);
  EXPECT_EQ(velto::tts_available(bin.path(), missed), fw::reply(false));
  // tts_speak probes afresh each time.
  EXPECT_EQ(velto::tts_speak(bin.path(), "a", std::nullopt, std::nullopt), fw::reply(nullptr));
  EXPECT_EQ(bin.wait_for_calls(2).size(), 2u);
}

// Through the routing table, with PATH pointing at the stand-in.
fw::reply dispatch_now(const std::string& name, fw::args::body body) {
  return velto::test::dispatch_now(name, std::move(body), velto::compiled_panel_url);
}

TEST(speech_rows, read_text_lang_rate_before_running_anything) {
  namespace err = fw::errors;
  using nlohmann::json;
  velto::test::environment_guard saved({"PATH"});
  speech_bin bin(stand_in::recording);
  setenv("PATH", bin.path().c_str(), 1);

  struct row_case {
    const char* what;
    fw::args::body body;
    fw::reply expected;
  };
  const row_case refusals[] = {
      {"array body", json::parse(R"(["text"])"), std::unexpected(err::missing_key("tts_speak", "text"))},
      {"text of the wrong kind", json::parse(R"({"text": 5})"),
       std::unexpected(
           err::invalid_args("tts_speak", "text", "invalid type: integer `5`, expected a string"))},
      {"lang of the wrong kind", json::parse(R"({"text": "a", "lang": 1})"),
       std::unexpected(
           err::invalid_args("tts_speak", "lang", "invalid type: integer `1`, expected a string"))},
      {"rate as a string", json::parse(R"({"text": "a", "rate": "fast"})"),
       std::unexpected(
           err::invalid_args("tts_speak", "rate", "invalid type: string \"fast\", expected a number"))},
  };
  for (const auto& c : refusals) EXPECT_EQ(dispatch_now("tts_speak", c.body), c.expected) << c.what;
  EXPECT_FALSE(fs::exists(bin.log));

  // The speaking program is not waited for, so each call's lines are awaited before the next call:
  // otherwise the next call's "-C" may be logged first.
  EXPECT_EQ(dispatch_now("tts_speak", json::parse(R"({"text": "a", "lang": null, "rate": null})")),
            fw::reply(nullptr));
  bin.wait_for_calls(2);
  EXPECT_EQ(dispatch_now("tts_speak", json::parse(R"({"text": "b", "lang": "fa-IR", "rate": 2})")),
            fw::reply(nullptr));
  bin.wait_for_calls(4);
  EXPECT_EQ(dispatch_now("tts_stop", fw::raw_bytes{1, 2}), fw::reply(nullptr));
  EXPECT_EQ(bin.wait_for_calls(5),
            (std::vector<args_list>{
                {"-C"}, {"-r", "0", "--", "a"}, {"-C"}, {"-r", "100", "-l", "fa", "--", "b"}, {"-C"}}));
}

// The run's cache starts empty only in a fresh process, so this runs in one of its own.
TEST(speech_rows, tts_available_answers_the_first_probe_for_the_whole_run) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool kept = false;
        {
          speech_bin bin(stand_in::absent);
          setenv("PATH", bin.path().c_str(), 1);
          bool first = dispatch_now("tts_available", nlohmann::json::object()) == fw::reply(false);
          bin.set_spd_say(stand_in::recording);
          bool later = dispatch_now("tts_available", fw::raw_bytes{1}) == fw::reply(false);
          velto::speech_cache fresh;
          kept = first && later && velto::tts_available(bin.path(), fresh) == fw::reply(true);
        }
        std::_Exit(kept ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
