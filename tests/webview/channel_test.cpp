// The command channel through the real web view: the grant judges the calling window and frame, every
// call gets exactly one answer, rejections are bare strings, and events reach only admitted listeners.
#include <gtest/gtest.h>

#include <thread>

#include "framework/app.hpp"
#include "framework/errors.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using velto::test::must;
using velto::test::run_shell_in_process;
using velto::test::shell_driver;

// Resolves with {ok, value} or {ok: false, error, type} so both outcomes come back as JSON.
std::string call_js(std::string_view cmd, std::string_view args = "{}") {
  return "try { return { ok: true, value: await window.__VL_IPC__.invoke(" + json(std::string(cmd)).dump() +
         ", " + std::string(args) + ") }; } catch (e) { return { ok: false, error: e, type: typeof e }; }";
}

void open_window(shell_driver& shell, const std::string& label, const std::string& url) {
  if (shell.app().has_window(label)) {  // the splash comes with setup
    ASSERT_TRUE(shell.wait_loaded(label)) << label;
    return;
  }
  auto built = shell.on_main([&] {
    fw::window_attributes a;
    a.label = label;
    a.page = url.starts_with("vlapp:") ? decltype(a.page)(fw::embedded_page{url.substr(18)})
                                       : decltype(a.page)(fw::external_page{url});
    a.visible = false;
    return shell.app().build_window(a);
  });
  ASSERT_TRUE(built) << built.error();
  ASSERT_TRUE(shell.wait_loaded(label)) << label;
}

TEST(Channel, MainPageCallsAndGetsOneAnswerEach) {
  run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    EXPECT_EQ(must(shell.eval("main", call_js("fw.app.version"))), (json{{"ok", true}, {"value", "1.0.0"}}));
    EXPECT_EQ(must(shell.eval("main", "return await window.__VL_SHELL__.invoke('fw.app.name')")),
              "Velto-system-monitor");

    struct refused {
      std::string command, error;
    };
    const refused cases[] = {
        {"ulvo_devtools", fw::errors::not_found("ulvo_devtools")},
        {"tts_speak ", fw::errors::not_allowed("tts_speak ")},
        {"FW.APP.VERSION", fw::errors::not_allowed("FW.APP.VERSION")},
        {"fm-copy", fw::errors::not_allowed("fm-copy")},
        {"fw.window.set_title", fw::errors::not_allowed("fw.window.set_title")},
        {"fw.menu.new", fw::errors::not_found("fw.menu.new")},
        {"velto_rd_info", "not the remote-desktop app"},  // a task: answered after dispatch returned
        {"fm_list", fw::errors::missing_key("fm_list", "path")},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(must(shell.eval("main", call_js(c.command, c.command == "fm_list" ? "[1]" : "{}"))),
                (json{{"ok", false}, {"error", c.error}, {"type", "string"}}))
          << c.command;
    }

    auto all = must(shell.eval("main", R"(
        const calls = [];
        for (let i = 0; i < 1000; i++) calls.push(window.__VL_IPC__.invoke('fw.app.version'));
        const settled = await Promise.allSettled(calls);
        return settled.filter(s => s.status === 'fulfilled' && s.value === '1.0.0').length;)"));
    EXPECT_EQ(all, 1000);
  });
}

TEST(Channel, RefusesCallsWithoutTheKeyOrOutsideThePost) {
  run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    std::string key = shell.app().channel_key();
    std::string wrong = key;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    std::string js = "const key = " + json(key).dump() + ", wrong = " + json(wrong).dump() + ";" + R"(
        const send = async (method, key) => {
          const headers = { 'Content-Type': 'application/json' };
          if (key !== null) headers['X-VL-Key'] = key;
          const r = await fetch('vlipc://localhost/fw.app.version', { method, headers,
                                                                     body: method === 'POST' ? '{}' : undefined });
          return [r.status, await r.json()];
        };
        return [await send('POST', null), await send('POST', wrong), await send('PUT', key),
                await send('POST', key)];)";
    std::string refused = fw::errors::not_allowed("fw.app.version");
    EXPECT_EQ(must(shell.eval("main", js)),
              (json{{400, refused}, {400, refused}, {400, refused}, {200, "1.0.0"}}));
    // The page-side key is not reachable as a global.
    EXPECT_EQ(must(shell.eval("main", "return typeof KEY")), "undefined");
  });
}

TEST(Channel, WindowsAndFramesTheGrantDoesNotName) {
  char folder_template[] = "/tmp/velto-frames.XXXXXX";
  std::string folder = mkdtemp(folder_template);
  velto::test::write_file(folder, "frame.html", R"(<!doctype html><script>
      fetch('vlipc://localhost/fw.app.version', { method: 'POST', body: '{}',
            headers: { 'Content-Type': 'application/json', 'X-VL-Key': location.hash.slice(1) } })
        .then(async r => parent.postMessage({ status: r.status, body: await r.json() }, '*'),
              e => parent.postMessage({ failed: String(e) }, '*'));
      </script>)");
  velto::test::loopback_server server(folder);

  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    std::string refused = fw::errors::not_allowed("fw.app.version");
    for (std::string label : {"splash", "velto-game", "Main", "velto-battlex"}) {
      open_window(shell, label, "vlapp://localhost/index.html");
      EXPECT_EQ(must(shell.eval(label, call_js("fw.app.version"))),
                (json{{"ok", false}, {"error", refused}, {"type", "string"}}))
          << label;
    }
    for (std::string label : {"private-1", "velto-battle-"}) {
      open_window(shell, label, "vlapp://localhost/index.html");
      EXPECT_EQ(must(shell.eval(label, call_js("fw.app.version"))), (json{{"ok", true}, {"value", "1.0.0"}}))
          << label;
    }

    // The frame carries the right key, so only its origin can refuse it.
    std::string frame = server.url("frame.html") + "#" + shell.app().channel_key();
    auto seen = must(shell.eval("main", R"(
        return await new Promise((resolve) => {
          addEventListener('message', (e) => resolve(e.data), { once: true });
          const f = document.createElement('iframe');
          f.src = )" + json(frame).dump() + R"(;
          document.body.appendChild(f);
          setTimeout(() => resolve({ timeout: true }), 15000);
        });)"));
    EXPECT_EQ(seen, (json{{"status", 400}, {"body", refused}}));

    // A foreign page at the top of an admitted window is refused too.
    velto::test::write_file(folder, "top.html", "<!doctype html><p>foreign</p>");
    open_window(shell, "private-2", server.url("top.html"));
    EXPECT_EQ(must(shell.eval("private-2", call_js("fw.app.version"))),
              (json{{"ok", false}, {"error", refused}, {"type", "string"}}));
  });
}

TEST(Channel, EventsReachOnlySubscribedAdmittedPages) {
  char folder_template[] = "/tmp/velto-foreign.XXXXXX";
  std::string folder = mkdtemp(folder_template);
  velto::test::write_file(folder, "foreign.html", "<!doctype html><p>foreign</p>");
  velto::test::loopback_server server(folder);

  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    open_window(shell, "private-quiet", "vlapp://localhost/index.html");
    open_window(shell, "private-foreign", server.url("foreign.html"));
    const std::string collect = R"(
        window.__seen = [];
        try {
          await window.__VL_SHELL__.event.listen('test-event', (e) => window.__seen.push(e.payload));
          return 'listening';
        } catch (e) { return e; })";
    EXPECT_EQ(must(shell.eval("main", collect)), "listening");
    EXPECT_EQ(must(shell.eval("private-foreign", collect)), fw::errors::not_allowed("fw.event.listen"));
    EXPECT_EQ(must(shell.eval("private-quiet", "window.__seen = []; return true")), true);

    std::thread([&] { shell.app().emit("test-event", json{{"n", 1}}); }).join();
    std::thread([&] { shell.app().emit("other-event", json{{"n", 2}}); }).join();
    ASSERT_TRUE(shell.wait_for("main", "return window.__seen.length === 1"));
    // A round trip through each page after the emits: anything sent to them has arrived by now.
    EXPECT_EQ(must(shell.eval("main", "return window.__seen")), (json{{{"n", 1}}}));
    EXPECT_EQ(must(shell.eval("private-quiet", "return window.__seen")), json::array());
    EXPECT_EQ(must(shell.eval("private-foreign", "return window.__seen")), json::array());

    // After a new page loads, the old page's subscription is gone.
    // The old page is marked, so that it never passes for the new one.
    EXPECT_EQ(must(shell.eval("main", "window.__stale = true; location.reload(); return true")), true);
    ASSERT_TRUE(shell.wait_for("main", "return !window.__stale && document.readyState === 'complete'"));
    EXPECT_EQ(must(shell.eval("main", "window.__seen = []; return true")), true);
    shell.app().emit("test-event", json{{"n", 3}});
    EXPECT_EQ(must(shell.eval("main", "await new Promise(r => setTimeout(r, 200)); return window.__seen")),
              json::array());
  });
}

}  // namespace
