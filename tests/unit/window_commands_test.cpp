// The window commands against recording stand-ins for the framework: which requests each op makes, the
// address rule, label cleaning, the size clamps, and the second instance's one argument.
#include "src/main/window_commands.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/descriptors.hpp"

namespace {

using kind = fw::window_request::kind;
constexpr std::string_view panel = "https://a.velto.test/app/system-monitor?standalone=1&sv=1.0.0.8";

struct recorded {
  std::string label;
  kind what;
  double width = 0, height = 0;
  bool operator==(const recorded&) const = default;
};

struct recording_windows {
  std::vector<recorded> requests;
  std::vector<fw::window_attributes> built;
  std::set<std::string, std::less<>> existing{"main"};

  fw::window_access access() {
    return {[this](std::string label, fw::window_request r) -> std::expected<void, std::string> {
              requests.push_back({label, r.what, r.size.width, r.size.height});
              return {};
            },
            [this](std::string_view label) { return existing.contains(label); },
            [this](fw::window_attributes a) -> std::expected<void, std::string> {
              existing.insert(a.label);
              built.push_back(std::move(a));
              return {};
            },
            {}};
  }
};

fw::caller from(const char* label) {
  return fw::caller{label, label, "vlapp://localhost/index.html", ""};
}

TEST(WindowCtl, EachOpAsksForItsRequestsOnTheCallingWindowOnly) {
  struct op_case {
    const char* op;
    std::optional<double> width, height;
    std::vector<recorded> expected;
  };
  const op_case cases[] = {
      {"size",
       {},
       {},
       {{"w", kind::unfullscreen},
        {"w", kind::unmaximize},
        {"w", kind::set_size, 1280, 800},
        {"w", kind::center}}},
      {"size",
       100,
       100,
       {{"w", kind::unfullscreen},
        {"w", kind::unmaximize},
        {"w", kind::set_size, 320, 240},
        {"w", kind::center}}},
      {"size",
       10000,
       9000,
       {{"w", kind::unfullscreen},
        {"w", kind::unmaximize},
        {"w", kind::set_size, 7680, 4320},
        {"w", kind::center}}},
      {"size",
       1000.5,
       {},
       {{"w", kind::unfullscreen},
        {"w", kind::unmaximize},
        {"w", kind::set_size, 1000.5, 800},
        {"w", kind::center}}},
      {"close", {}, {}, {{"w", kind::close}}},
      {"front", {}, {}, {{"w", kind::show}, {"w", kind::focus}}},
      {"ontop", {}, {}, {{"w", kind::keep_above}}},
      {"notontop", {}, {}, {{"w", kind::no_keep_above}}},
      {"framed", {}, {}, {{"w", kind::decorate}}},
      {"frameless", {}, {}, {{"w", kind::undecorate}}},
      {"maximize", {}, {}, {{"w", kind::maximize}}},
      {"minimize", {}, {}, {{"w", kind::minimize}}},
      {"fullscreen", {}, {}, {{"w", kind::fullscreen}}},
  };
  for (const auto& c : cases) {
    recording_windows windows;
    auto reply = velto::velto_window_ctl(from("w"), c.op, c.width, c.height, windows.access().request);
    ASSERT_TRUE(reply) << c.op << ": " << reply.error();
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(windows.requests, c.expected) << c.op;
  }
  for (const char* op : {"Front", "", "restore", "size "}) {
    recording_windows windows;
    EXPECT_EQ(velto::velto_window_ctl(from("w"), op, {}, {}, windows.access().request),
              fw::reply(std::unexpected("velto_window_ctl: unknown op")))
        << op;
    EXPECT_TRUE(windows.requests.empty());
  }
}

TEST(WindowCtl, AFailedDecidingRequestIsTheAnswer) {
  auto gone = [](std::string, fw::window_request) -> std::expected<void, std::string> {
    return std::unexpected("the event loop is closed");
  };
  EXPECT_EQ(velto::velto_window_ctl(from("w"), "size", {}, {}, gone),
            fw::reply(std::unexpected("the event loop is closed")));
  EXPECT_EQ(velto::velto_window_ctl(from("w"), "front", {}, {}, gone),
            fw::reply(std::unexpected("the event loop is closed")));
}

TEST(OpenWindow, LabelCleaning) {
  struct label_case {
    std::optional<std::string_view> label;
    const char* cleaned;
  };
  const label_case cases[] = {
      {{}, "velto-game"},
      {"", "velto-game"},
      {"###", "velto-game"},
      {"two words #1!", "twowords1"},
      {std::string_view("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh"),
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv"},
      {"private-بازی_1", "private-_1"},
      {"velto-battle-x", "velto-battle-x"},
  };
  for (const auto& c : cases) EXPECT_EQ(velto::clean_window_label(c.label), c.cleaned);
}

TEST(OpenWindow, AddressRuleAndNewWindows) {
  struct refusal {
    const char* url;
    const char* window_text;
    const char* app_text;
  };
  const refusal refusals[] = {
      {"app/system-monitor", "velto_open_window: bad address", "bad address"},
      {"http://a.velto.test/game", "velto_open_window: foreign host refused", "foreign host refused"},
      {"https://other.test/game", "velto_open_window: foreign host refused", "foreign host refused"},
      {"https://id.velto.test/game", "velto_open_window: foreign host refused", "foreign host refused"},
      {"https://b.a.velto.test/game", "velto_open_window: foreign host refused", "foreign host refused"},
  };
  for (const auto& r : refusals) {
    recording_windows windows;
    EXPECT_EQ(velto::velto_open_window({r.url, {}, {}, {}, {}}, panel, windows.access(), "BRIDGE"),
              fw::reply(std::unexpected(r.window_text)))
        << r.url;
    EXPECT_EQ(velto::velto_open_app_window(r.url, panel, "/nonexistent"),
              fw::reply(std::unexpected(r.app_text)))
        << r.url;
    EXPECT_TRUE(windows.built.empty() && windows.requests.empty());
  }
  recording_windows none;
  EXPECT_EQ(
      velto::velto_open_window({"https://a.velto.test/", {}, {}, {}, {}}, "not a url", none.access(), ""),
      fw::reply(std::unexpected("velto_open_window: no panel address")));
  EXPECT_EQ(velto::velto_open_app_window("https://a.velto.test/", "not a url", "/nonexistent"),
            fw::reply(std::unexpected("velto_open_app_window: no panel address")));

  struct sized {
    std::optional<double> width, height;
    double w, h;
  };
  for (const sized& s : {sized{{}, {}, 1280, 800}, sized{100, 100, 480, 360}, sized{9000, 9000, 7680, 4320},
                         sized{1000.5, {}, 1000.5, 800}}) {
    recording_windows windows;
    ASSERT_TRUE(velto::velto_open_window({"HTTPS://A.velto.test:8443/game?x=1", s.width, s.height, {}, {}},
                                         panel, windows.access(), "BRIDGE"));
    ASSERT_EQ(windows.built.size(), 1u);
    const auto& a = windows.built[0];
    EXPECT_EQ(a.label, "velto-game");
    EXPECT_EQ(std::get<fw::external_page>(a.page).url, "https://a.velto.test:8443/game?x=1");
    EXPECT_EQ(a.title, "ولتو");
    EXPECT_EQ(a.inner_size->width, s.w);
    EXPECT_EQ(a.inner_size->height, s.h);
    EXPECT_FALSE(a.min_inner_size);
    EXPECT_FALSE(a.centered);
    EXPECT_EQ(a.init_script, "window.__VL_PANEL_URL=\"" + std::string(panel) + "\";\nBRIDGE");
    EXPECT_EQ(windows.requests, (std::vector<recorded>{{"velto-game", kind::focus}}));
  }

  recording_windows windows;
  ASSERT_TRUE(velto::velto_open_window(
      {"https://a.velto.test/x", {}, {}, std::string("main"), std::string("")}, panel, windows.access(), ""));
  EXPECT_TRUE(windows.built.empty()) << "an existing window is brought forward, never rebuilt";
  EXPECT_EQ(windows.requests, (std::vector<recorded>{{"main", kind::show}, {"main", kind::focus}}));
  ASSERT_TRUE(velto::velto_open_window({"https://a.velto.test/x", {}, {}, std::string("p"), std::string("")},
                                       panel, windows.access(), ""));
  EXPECT_EQ(windows.built.back().title, "");
}

TEST(OpenAppWindow, StartsTheExecutableWithTheOneNormalisedUrl) {
  auto folder = std::filesystem::temp_directory_path() / ("velto-app-window-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto script = folder / "stand-in";
  auto out = folder / "argv";
  auto fds = folder / "fds";
  // The descriptors first: the arguments' file is what the test waits for.
  std::ofstream(script) << "#!/bin/sh\n"
                        << velto::test::report_descriptors_to(fds.string())
                        << "printf '%s\\n' \"$#\" \"$@\" > '" << out.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);

  velto::test::leaked_descriptor leaked;
  ASSERT_GE(leaked.get(), 3);
  EXPECT_EQ(velto::velto_open_app_window("HTTPS://A.Velto.Test:443/app/chess?x=1", panel, script.string()),
            fw::reply(nullptr));
  // The reaper runs from the main context once the child has ended.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) g_usleep(10000);
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  std::ifstream in(out);
  std::string count, argument;
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, "https://a.velto.test/app/chess?x=1");
  EXPECT_EQ(velto::test::extra_descriptors(fds.string(), script.string()), (std::map<int, std::string>{}));

  EXPECT_EQ(velto::velto_open_app_window("https://a.velto.test/", panel, (folder / "missing").string()),
            fw::reply(std::unexpected("No such file or directory (os error 2)")));
  std::filesystem::remove_all(folder);
}

}  // namespace
