// A terminal session driven from the real page: output reaches the listening page as "pty-data" events,
// then exactly one "pty-exit", through the framework's event delivery on the main loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "framework/app.hpp"
#include "src/terminal/sessions.hpp"
#include "tests/support/environment_guard.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using velto::test::must;

constexpr const char* terminal_panel = "https://a.velto.test/app/terminal?standalone=1&sv=1.0.0.8";

TEST(TerminalPage, SessionOutputReachesThePageThenOneExit) {
  velto::test::environment_guard shell_variable({"SHELL"});
  setenv("SHELL", "/bin/sh", 1);
  velto::test::run_options options;
  options.dispatch_panel_url = terminal_panel;
  options.states = [](fw::state_registry& states) { states.manage(velto::terminal::terminal_sessions{}); };
  std::optional<fw::app_handle> kept;
  velto::test::run_shell_in_process(options, [&](velto::test::shell_driver& shell) {
    kept = shell.app().handle();
    ASSERT_TRUE(shell.wait_loaded("main"));
    const auto spawned = must(shell.eval("main", R"JS(
      const events = window.__VL_SHELL__.event;
      window.__pty = { data: {}, exits: {}, before_reply: false };
      await events.listen('pty-data', (e) => {
        const id = e.payload.id;
        window.__pty.data[id] = (window.__pty.data[id] || '') + e.payload.data;
        if (window.__pty.id === undefined) window.__pty.before_reply = true;
      });
      await events.listen('pty-exit', (e) => {
        window.__pty.exits[e.payload.id] = (window.__pty.exits[e.payload.id] || 0) + 1;
      });
      const reply = await window.__VL_SHELL__.invoke('pty_spawn', { cols: 80, rows: null });
      window.__pty.id = reply.id;
      const written = await window.__VL_SHELL__.invoke('pty_write',
          { id: reply.id, data: 'printf "\\303\\251t\\303\\251 %s\\n" $((40+2)); exit\n' });
      return { reply, written };
    )JS"));
    EXPECT_EQ(spawned, json::parse(R"({"reply": {"id": 1, "shell": "/bin/sh"}, "written": null})"));
    ASSERT_TRUE(shell.wait_for("main", "return window.__pty.exits[1] === 1"))
        << must(shell.eval("main", "return window.__pty"));
    EXPECT_EQ(must(shell.eval("main", "return window.__pty.data[1].includes('\\u00e9t\\u00e9 42\\r\\n')")),
              true)
        << must(shell.eval("main", "return window.__pty.data[1]"));

    // The session stays until it is killed; a kill after the exit sends nothing more.
    EXPECT_EQ(must(shell.eval("main", R"JS(
      const resized = await window.__VL_SHELL__.invoke('pty_resize', { id: 1, cols: 100, rows: 30 });
      const killed = await window.__VL_SHELL__.invoke('pty_kill', { id: 1 });
      const again = await window.__VL_SHELL__.invoke('pty_kill', { id: 1 });
      let write;
      try { write = await window.__VL_SHELL__.invoke('pty_write', { id: 1, data: 'x' }); } catch (e) { write = e; }
      return { resized, killed, again, write, exits: window.__pty.exits };
    )JS")),
              json::parse(R"({"resized": null, "killed": null, "again": null, "write": "no such terminal",
                              "exits": {"1": 1}})"));
  });
  // A reader that outlives the app gets a refusal, not a freed app.
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->emit("pty-exit", json{{"id", 1}}));
}

// A session writing fast hands the page many reads in a row: each comes whole and in order, the one
// "pty-exit" after the last, and a listener that unlistens midway hears nothing from then on while
// another listener of the same event keeps hearing all.
TEST(TerminalPage, BurstArrivesWholeInOrderAndUnlistenStopsOneListenerAtOnce) {
  velto::test::run_options options;
  options.dispatch_panel_url = terminal_panel;
  options.states = [](fw::state_registry& states) { states.manage(velto::terminal::terminal_sessions{}); };
  velto::test::run_shell_in_process(options, [&](velto::test::shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    ASSERT_EQ(must(shell.eval("main", R"JS(
      const events = window.__VL_SHELL__.event;
      const b = window.__burst = { text: '', calls: 0, quitter: 0, after_unlisten: 0, exits: 0,
                                   calls_at_exit: -1 };
      await events.listen('pty-data', (e) => { b.text += e.payload.data; b.calls++; });
      let stop = null;
      stop = await events.listen('pty-data', () => {
        if (b.quitter === 5) { b.after_unlisten++; return; }
        if (++b.quitter === 5) stop();
      });
      await events.listen('pty-exit', () => { b.exits++; b.calls_at_exit = b.calls; });
      const { id } = await window.__VL_SHELL__.invoke('pty_spawn', { shell: '/bin/sh' });
      await window.__VL_SHELL__.invoke('pty_write', { id, data: 'seq 1 50000; exit\n' });
      return true;
    )JS")),
              true);
    ASSERT_TRUE(shell.wait_for("main", "return window.__burst.exits === 1"));
    // A round trip after the exit: anything still on its way has arrived by now.
    const json seen = must(shell.eval("main", R"JS(
      const b = window.__burst;
      let expected = '';
      for (let i = 1; i <= 50000; i++) expected += i + '\n';
      return { whole: b.text.replace(/\r/g, '').includes(expected), many: b.calls > 20,
               exit_last: b.calls_at_exit === b.calls, exits: b.exits,
               quitter: b.quitter, after_unlisten: b.after_unlisten };
    )JS"));
    EXPECT_EQ(seen, json::parse(R"({"whole": true, "many": true, "exit_last": true, "exits": 1,
                                    "quitter": 5, "after_unlisten": 0})"));
  });
}

}  // namespace
