#include "src/main/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/panel.hpp"
#include "framework/args.hpp"
#include "framework/errors.hpp"
#include "src/dravik/slots.hpp"
#include "src/file_manager/gate.hpp"
#include "src/remote/gate.hpp"
#include "src/terminal/gate.hpp"
#include "src/terminal/sessions.hpp"
#include "src/terminal/shells.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/support/temp_tree.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view system_monitor_panel = velto::compiled_panel_url;
constexpr std::string_view file_manager_panel = "https://a.velto.test/app/file-manager?standalone=1";
constexpr std::string_view terminal_panel = "https://a.velto.test/app/terminal?standalone=1";
constexpr std::string_view remote_desktop_panel = "https://a.velto.test/app/remote-desktop";

fw::args::body page(const char* json_text) {
  return json::parse(json_text);
}
const fw::args::body raw = fw::raw_bytes{1, 2, 3};

fw::reply refused(std::string_view text) {
  return std::unexpected(std::string(text));
}

// What the responder delivered, from whichever thread, and whether dispatch had returned by then.
struct answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<fw::reply> got;
  std::vector<std::thread::id> threads;
  const std::thread::id dispatching_thread = std::this_thread::get_id();
  bool dispatch_returned = false;
  bool answered_after_return = false;

  fw::responder::sink sink() {
    return [this](fw::reply r) {
      std::unique_lock lock(mutex);
      // Another thread is held until dispatch has returned, so a task that answered before the
      // return shows as such; an answer on the dispatching thread is taken as it comes.
      if (std::this_thread::get_id() != dispatching_thread)
        changed.wait_for(lock, 10s, [&] { return dispatch_returned; });
      answered_after_return = dispatch_returned;
      got.push_back(std::move(r));
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  void returned() {
    std::lock_guard lock(mutex);
    dispatch_returned = true;
    changed.notify_all();
  }
  bool wait_for_answer() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return !got.empty(); });
  }
};

fw::call make_call(std::string name, fw::args::body body, answers& to) {
  fw::responder respond(name, to.sink());
  return fw::call{std::move(name), std::move(body), {}, nullptr, std::move(respond)};
}

// Dispatches one call in a fresh registry and runtime and gives its one answer.
struct outcome {
  bool handled = false;
  std::vector<fw::reply> answers;
  bool from_other_thread = false;
  bool after_return = false;
};

outcome run(std::string name, fw::args::body body, std::string_view panel = system_monitor_panel,
            bool with_terminal_sessions = false, bool with_download_slots = false) {
  answers to;
  outcome result;
  {
    fw::state_registry states;
    if (with_terminal_sessions) states.manage(velto::terminal::terminal_sessions{});
    if (with_download_slots) {
      states.manage(velto::dravik::update_download_slot{});
      states.manage(velto::dravik::dravik_download_slot{});
    }
    fw::async_runtime runtime;
    {
      fw::call c = make_call(name, std::move(body), to);
      result.handled = velto::dispatch(c, {states, runtime, panel, {}});
      to.returned();
      if (result.handled) {
        EXPECT_TRUE(to.wait_for_answer()) << name;
      }
    }
    // The call and the runtime are gone here: a second answer or a dropped call would show now.
  }
  std::lock_guard lock(to.mutex);
  result.answers = to.got;
  result.from_other_thread = !to.threads.empty() && to.threads[0] != std::this_thread::get_id();
  result.after_return = to.answered_after_return;
  return result;
}

TEST(dispatch, only_exact_names_are_handled) {
  const std::string names[] = {
      "fm_list ",
      "FM_LIST",
      "fm_lis",
      " fm_list",
      "fm_list_more",
      "pty_kil",
      "Pty_kill",
      "velto_rd_inf",
      "",
      std::string("fm_list\0", 8),
      "ulvo_devtools",
      "ulvo_private_window",
      "ulvo_set_options",
  };
  for (const auto& name : names) {
    answers to;
    fw::state_registry states;
    fw::async_runtime runtime;
    fw::call c = make_call(name, page(R"({"path": "/"})"), to);
    EXPECT_FALSE(velto::dispatch(c, {states, runtime, system_monitor_panel, {}})) << name;
    // Left untouched and unanswered, so the framework can answer with its not-found text.
    EXPECT_FALSE(c.respond.answered()) << name;
    EXPECT_EQ(c.name, name);
    std::lock_guard lock(to.mutex);
    EXPECT_TRUE(to.got.empty()) << name;
  }
}

struct route_case {
  const char* what;
  const char* name;
  fw::args::body body;
  fw::reply expected;
  std::string_view panel = system_monitor_panel;
  bool with_terminal_sessions = false;
  bool with_download_slots = false;
};

void check(const route_case& c, bool task) {
  outcome got = run(c.name, c.body, c.panel, c.with_terminal_sessions, c.with_download_slots);
  ASSERT_TRUE(got.handled) << c.what;
  ASSERT_EQ(got.answers.size(), 1u) << c.what;
  const fw::reply& answer = got.answers[0];
  EXPECT_EQ(answer, c.expected) << c.what << ": " << (answer ? answer->dump() : answer.error());
  EXPECT_EQ(got.from_other_thread, task) << c.what;
  EXPECT_EQ(got.after_return, task) << c.what;
}

TEST(dispatch, main_commands_read_their_inputs_before_the_gate) {
  namespace err = fw::errors;
  const auto fm_refusal = refused(velto::file_manager::refusal);
  const auto term_refusal = refused(velto::terminal::refusal);
  const route_case cases[] = {
      {"array body", "fm_list", page(R"(["path"])"), refused(err::missing_key("fm_list", "path"))},
      {"path of the wrong kind", "fm_list", page(R"({"path": 5})"),
       refused(err::invalid_args("fm_list", "path", "invalid type: integer `5`, expected a string"))},
      {"raw payload", "fm_list", raw, refused(err::wrong_payload("fm_list", "path"))},
      {"good path", "fm_list", page(R"({"path": "/tmp"})"), fm_refusal},
      {"roots with members", "fm_roots", page(R"({"path": 5, "x": null})"), fm_refusal},
      {"roots with a raw payload", "fm_roots", raw, fm_refusal},
      {"copy: sources first", "fm_copy", page("{}"), refused(err::missing_key("fm_copy", "sources"))},
      {"copy: sources not a list", "fm_copy", page(R"({"sources": "/a", "dest": "/b"})"),
       refused(err::invalid_args("fm_copy", "sources",
                                 "invalid type: string \"/a\", expected a sequence of strings"))},
      {"copy: then dest", "fm_copy", page(R"({"sources": ["/a"]})"),
       refused(err::missing_key("fm_copy", "dest"))},
      {"rename: path before name", "fm_rename", page(R"({"name": 1})"),
       refused(err::missing_key("fm_rename", "path"))},
      {"rename: then name", "fm_rename", page(R"({"path": "/a", "name": 1})"),
       refused(err::invalid_args("fm_rename", "name", "invalid type: integer `1`, expected a string"))},
      {"search: negative limit", "fm_search", page(R"({"root": "/", "query": "q", "limit": -1})"),
       refused(err::invalid_args("fm_search", "limit", "invalid value: integer `-1`, expected u64"))},
      {"search: fractional limit", "fm_search", page(R"({"root": "/", "query": "q", "limit": 2.5})"),
       refused(err::invalid_args("fm_search", "limit", "invalid type: floating point `2.5`, expected u64"))},
      {"search: null limit", "fm_search", page(R"({"root": "/", "query": "q", "limit": null})"), fm_refusal},
      {"trash: a path of the wrong kind", "fm_trash", page(R"({"paths": ["/a", 2]})"),
       refused(err::invalid_args("fm_trash", "paths", "invalid type: integer `2`, expected a string"))},

      {"shells", "pty_shells", page("{}"), term_refusal},
      {"shells ignore a raw payload", "pty_shells", raw, term_refusal},
      {"kill with a valid id", "pty_kill", page(R"({"id": 1})"),
       refused(err::state_not_managed("pty_kill", "state"))},
      {"kill with a bad id", "pty_kill", page(R"({"id": "x"})"),
       refused(err::state_not_managed("pty_kill", "state"))},
      {"spawn with a raw payload", "pty_spawn", raw, refused(err::state_not_managed("pty_spawn", "state"))},
      {"write without arguments", "pty_write", page("[]"),
       refused(err::state_not_managed("pty_write", "state"))},
      {"resize with good arguments", "pty_resize", page(R"({"id": 1, "cols": 80, "rows": 24})"),
       refused(err::state_not_managed("pty_resize", "state"))},

      // A build whose setup registers the session table reads the page arguments, then gates.
      {"registered: kill", "pty_kill", page(R"({"id": 1})"), term_refusal, system_monitor_panel, true},
      {"registered: bad id", "pty_kill", page(R"({"id": -1})"),
       refused(err::invalid_args("pty_kill", "id", "invalid value: integer `-1`, expected u32")),
       system_monitor_panel, true},
      {"registered: cols out of range", "pty_resize", page(R"({"id": 1, "cols": 65536, "rows": 2})"),
       refused(err::invalid_args("pty_resize", "cols", "invalid value: integer `65536`, expected u16")),
       system_monitor_panel, true},
      {"registered: rows missing", "pty_resize", page(R"({"id": 1, "cols": 80})"),
       refused(err::missing_key("pty_resize", "rows")), system_monitor_panel, true},
      {"registered: write data missing", "pty_write", page(R"({"id": 1})"),
       refused(err::missing_key("pty_write", "data")), system_monitor_panel, true},
      {"registered: spawn with nulls", "pty_spawn", page(R"({"shell": null, "cols": null})"), term_refusal,
       system_monitor_panel, true},
      {"registered: spawn cols as text", "pty_spawn", page(R"({"cols": "80"})"),
       refused(err::invalid_args("pty_spawn", "cols", "invalid type: string \"80\", expected u16")),
       system_monitor_panel, true},
      {"terminal panel: kill of an unknown id", "pty_kill", page(R"({"id": 1})"), json(nullptr),
       terminal_panel, true},
      {"terminal panel: write to an unknown id", "pty_write", page(R"({"id": 1, "data": "x"})"),
       refused("no such terminal"), terminal_panel, true},
      {"terminal panel: shells from the system's list", "pty_shells", page("{}"),
       velto::terminal::list_shells("/etc/shells"), terminal_panel},
      {"terminal panel, nothing registered", "pty_kill", page(R"({"id": 1})"),
       refused(err::state_not_managed("pty_kill", "state")), terminal_panel},
  };
  for (const auto& c : cases) check(c, false);
}

TEST(dispatch, every_file_command_answers_the_gate_of_its_panel) {
  const char* names[] = {"fm_list",  "fm_copy",  "fm_move",     "fm_open",   "fm_roots",  "fm_props",
                         "fm_trash", "fm_mkdir", "fm_new_file", "fm_rename", "fm_search", "fm_preview"};
  // Every key any of them reads, each well formed.
  const auto body = page(R"({"path": "/", "sources": ["/a"], "dest": "/b", "paths": ["/a"],
                             "name": "n", "root": "/", "query": "q", "limit": 5})");
  for (const char* name : names) {
    check({"system-monitor build", name, body, refused(velto::file_manager::refusal)}, false);
    check({"terminal build", name, body, refused(velto::file_manager::refusal), terminal_panel}, false);
  }
}

// In a file-manager build the commands act, so only ever on a temporary tree: CI runs as root.
TEST(dispatch, a_file_manager_build_reaches_the_file_work) {
  velto::test::temp_tree t;
  const std::string file = t.file("notes.txt", "hello");
  const auto at = [&](const char* key, const std::string& path) { return fw::args::body(json{{key, path}}); };
  auto answer = [](const char* name, fw::args::body body) {
    outcome got = run(name, std::move(body), file_manager_panel);
    EXPECT_TRUE(got.handled && got.answers.size() == 1 && !got.from_other_thread) << name;
    return got.answers.empty() ? fw::reply(std::unexpected(std::string("no answer"))) : got.answers[0];
  };

  auto listed = answer("fm_list", at("path", t.at()));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["entries"][0]["name"], "notes.txt");
  auto found =
      answer("fm_search", fw::args::body(json{{"root", t.at()}, {"query", "NOTES"}, {"limit", nullptr}}));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, json({{"complete", true}, {"entries", (*listed)["entries"]}}));
  EXPECT_EQ(answer("fm_preview", at("path", file)),
            fw::reply(json{{"kind", "text"}, {"text", "hello"}, {"truncated", false}}));
  auto props = answer("fm_props", at("path", t.at()));
  ASSERT_TRUE(props) << props.error();
  EXPECT_EQ((*props)["contains"], json({{"bytes", 5}, {"dirs", 0}, {"files", 1}}));
  auto roots = answer("fm_roots", page("{}"));
  ASSERT_TRUE(roots) << roots.error();
  EXPECT_EQ((*roots)["sep"], "/");

  const auto made = [](const std::string& path) { return fw::reply(json{{"path", path}}); };
  EXPECT_EQ(answer("fm_new_file", at("path", t.at("notes.txt"))), made(t.at("notes (2).txt")));
  EXPECT_EQ(answer("fm_mkdir", at("path", t.at("to/deeper"))), made(t.at("to/deeper")));
  EXPECT_EQ(answer("fm_rename", fw::args::body(json{{"path", t.at("notes (2).txt")}, {"name", "b.txt"}})),
            made(t.at("b.txt")));
  const fw::reply one = json{{"done", 1}};
  EXPECT_EQ(answer("fm_copy", fw::args::body(json{{"sources", {file}}, {"dest", t.at("to")}})), one);
  EXPECT_EQ(velto::test::temp_tree::read(t.at("to/notes.txt")), "hello");
  EXPECT_EQ(answer("fm_move", fw::args::body(json{{"sources", {t.at("b.txt")}}, {"dest", t.at("to")}})), one);
  EXPECT_TRUE(std::filesystem::exists(t.at("to/b.txt")));
  // Nothing there to trash: the trash is reached, and nothing of the desktop's is touched.
  auto trashed = answer("fm_trash", fw::args::body(json{{"paths", {t.at("missing")}}}));
  ASSERT_FALSE(trashed);
  EXPECT_TRUE(trashed.error().starts_with("Error during a `trash` operation: ")) << trashed.error();

  velto::test::stand_ins bin;
  bin.add("xdg-open");
  bin.alone();
  EXPECT_EQ(answer("fm_open", at("path", file)), fw::reply(json()));
}

TEST(dispatch, remote_desktop_commands_answer_from_their_task) {
  const auto rd_refusal = refused(velto::remote::refusal);
  const route_case cases[] = {
      {"start", "velto_rd_start", page("{}"), rd_refusal},
      {"info ignores a raw payload", "velto_rd_info", raw, rd_refusal},
      {"new password", "velto_rd_new_password", page("[]"), rd_refusal},
      {"password read before the gate", "velto_rd_set_password", page("{}"),
       refused(fw::errors::missing_key("velto_rd_set_password", "password"))},
      {"password from a raw payload", "velto_rd_set_password", raw,
       refused(fw::errors::wrong_payload("velto_rd_set_password", "password"))},
      {"password given", "velto_rd_set_password", page(R"({"password": "long enough"})"), rd_refusal},
      // No engine is installed where the tests run.
      {"remote-desktop build", "velto_rd_info", page("{}"), json({{"installed", false}}),
       remote_desktop_panel},
      {"remote-desktop build, password", "velto_rd_set_password", page(R"({"password": "long enough"})"),
       refused("engine not installed"), remote_desktop_panel},
      {"remote-desktop build, short password", "velto_rd_set_password", page(R"({"password": "short"})"),
       refused("bad password"), remote_desktop_panel},
  };
  for (const auto& c : cases) check(c, true);
}

// The slot comes first, then the page's arguments; only the installs and the listing leave the main thread.
TEST(dispatch, store_and_update_commands_read_the_slot_first) {
  namespace err = fw::errors;
  const auto idle = refused("no download in progress");
  struct row {
    const char* what;
    const char* name;
    fw::args::body body;
    fw::reply expected;
    bool slots;
    bool task = false;
  };
  const row rows[] = {
      {"begin, no slot", "velto_dravik_begin", page("{}"),
       refused(err::state_not_managed("velto_dravik_begin", "slot")), false},
      {"update begin, no slot", "velto_update_begin", raw,
       refused(err::state_not_managed("velto_update_begin", "slot")), false},
      {"chunk, no slot", "velto_dravik_chunk", page(R"({"data": "QQ-_"})"),
       refused(err::state_not_managed("velto_dravik_chunk", "slot")), false},
      {"cancel, no slot", "velto_dravik_cancel", page("{}"),
       refused(err::state_not_managed("velto_dravik_cancel", "slot")), false},
      {"install, no slot", "velto_dravik_install", page(R"({"kind": 1})"),
       refused(err::state_not_managed("velto_dravik_install", "slot")), false, true},
      {"update install, no slot", "velto_update_install", page("{}"),
       refused(err::state_not_managed("velto_update_install", "slot")), false, true},
      {"begin without a name", "velto_dravik_begin", page(R"({"total": 1})"),
       refused(err::missing_key("velto_dravik_begin", "filename")), true},
      {"begin with a fractional total", "velto_update_begin", page(R"({"filename": "a.deb", "total": 1.5})"),
       refused(err::invalid_args("velto_update_begin", "total",
                                 "invalid type: floating point `1.5`, expected u64")),
       true},
      {"begin with a bad name", "velto_dravik_begin", page(R"({"filename": "a.txt", "total": null})"),
       refused("unsupported installer kind"), true},
      {"chunk without data", "velto_update_chunk", page("{}"),
       refused(err::missing_key("velto_update_chunk", "data")), true},
      {"chunk before begin", "velto_dravik_chunk", page(R"({"data": "QUJD"})"), idle, true},
      {"bad chunk before begin", "velto_update_chunk", page(R"({"data": "QQ-_"})"), refused("bad base64"),
       true},
      {"cancel with nothing pending", "velto_dravik_cancel", raw, json(nullptr), true},
      {"install, kind of the wrong type", "velto_dravik_install", page(R"({"kind": 1})"),
       refused(
           err::invalid_args("velto_dravik_install", "kind", "invalid type: integer `1`, expected a string")),
       true, true},
      {"install with nothing pending", "velto_dravik_install", page(R"({"kind": null})"), idle, true, true},
      {"update install with nothing pending", "velto_update_install", page("{}"), idle, true, true},
      {"launch without a path", "velto_dravik_launch", page("{}"),
       refused(err::missing_key("velto_dravik_launch", "path")), false},
      {"launch of a system program", "velto_dravik_launch", page(R"({"path": "/usr/bin/true"})"),
       refused("not a Velto program"), false},
  };
  for (const row& r : rows)
    check({r.what, r.name, r.body, r.expected, system_monitor_panel, false, r.slots}, r.task);

  outcome listed = run("velto_dravik_installed", page("{}"));
  ASSERT_EQ(listed.answers.size(), 1u);
  EXPECT_TRUE(listed.answers[0] && listed.answers[0]->is_array());
  EXPECT_TRUE(listed.from_other_thread && listed.after_return);
}

TEST(gates, read_the_panel_path_as_a_substring) {
  EXPECT_FALSE(velto::file_manager::require_file_manager_app(velto::compiled_panel_url));
  EXPECT_FALSE(velto::terminal::require_terminal_app(velto::compiled_panel_url));
  EXPECT_FALSE(velto::remote::is_remote_desktop_app(velto::compiled_panel_url));
  // Anywhere in the URL, but spelled exactly.
  EXPECT_TRUE(velto::file_manager::require_file_manager_app("https://x.test/?next=app/file-manager"));
  EXPECT_FALSE(velto::file_manager::require_file_manager_app("https://a.velto.test/app/File-Manager"));
  EXPECT_TRUE(velto::terminal::require_terminal_app("https://a.velto.test/app/terminal2"));
  EXPECT_FALSE(velto::terminal::require_terminal_app("https://a.velto.test/apps/terminal"));
  EXPECT_TRUE(velto::remote::is_remote_desktop_app(remote_desktop_panel));
  EXPECT_FALSE(velto::remote::is_remote_desktop_app("https://a.velto.test/app/remote_desktop"));
  EXPECT_EQ(velto::file_manager::require_file_manager_app("").error(),
            "file commands are only available in the File Manager app");
  EXPECT_EQ(velto::terminal::require_terminal_app("").error(),
            "terminal commands are only available in the Terminal app");
}

}  // namespace
