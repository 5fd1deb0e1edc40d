// What a hostile page may try through the real web view: bodies built to crash or stall the channel,
// downloads without a click, getters planted to read the channel key, and events meant for the page
// it replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "framework/app_impl.hpp"
#include "framework/body.hpp"
#include "framework/errors.hpp"
#include "framework/page_api.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using velto::test::must;
using velto::test::run_shell_in_process;
using velto::test::shell_driver;

// The posts carry the real channel key, so a 400 here is about the body itself. The version call
// after each refused body is what shows that the process and the channel outlived it.
TEST(HostileInput, BodiesThatWouldCrashOrStallAreRefusedAndTheShellStaysUp) {
  run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    // Dumping the key as JSON turns it into a quoted JavaScript literal. The helper answers with
    // [status, parsed body], which the checks below compare with a two-element JSON array.
    const std::string post = "const key = " + json(shell.app().channel_key()).dump() + ";" + R"(
        const post = async (cmd, body) => {
          const r = await fetch('vlipc://localhost/' + cmd, { method: 'POST', body,
              headers: { 'Content-Type': 'application/json', 'X-VL-Key': key } });
          return [r.status, await r.json()];
        };)";
    const std::string emit = "fw.event.emit";
    // Each body is an expression that the page evaluates, so the 9 MiB one (9 * 1024 * 1024
    // letters) is built there and only a short script crosses eval. In the UTF-8 case the bytes
    // after 0xff are a quote and a closing brace, which leaves that one byte as the only thing
    // wrong. The last two expect the same error as a body without "event": one that does not parse
    // is answered as if the key were absent.
    const struct {
      const char* name;
      const char* body;  // a JavaScript expression
      std::string error;
    } cases[] = {
        {"200,000 levels", R"('{"event":"x","payload":' + '['.repeat(200000) + ']'.repeat(200000) + '}')",
         fw::errors::body_too_deep(emit, fw::max_body_depth)},
        {"9 MiB", R"('{"event":"x","payload":"' + 'a'.repeat(9 * 1024 * 1024) + '"}')",
         fw::errors::body_too_large(emit, fw::max_body_bytes)},
        {"invalid UTF-8", R"(new Uint8Array([...new TextEncoder().encode('{"event":"'), 0xff, 0x22, 0x7d]))",
         fw::errors::missing_key(emit, "event")},
        {"trailing garbage", R"('{"event":"x","payload":1} {"event":"y"}')",
         fw::errors::missing_key(emit, "event")},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(must(shell.eval("main", post + "return await post('fw.event.emit', " + c.body + ");")),
                (json{400, c.error}))
          << c.name;
      // Asked inside the loop, so that a channel left stuck or dead is blamed on the body just
      // before it.
      EXPECT_EQ(must(shell.eval("main", post + "return await post('fw.app.version', '{}');")),
                (json{200, "1.0.0"}))
          << c.name;
    }
  });
}

// What a download would leave: a new name in HOME itself or anywhere under its Downloads folder (the
// web engine's own storage below HOME may change meanwhile).
std::set<std::string> download_places(const std::filesystem::path& home) {
  // Full paths in a set make two listings comparable whatever order the directories are read in.
  std::set<std::string> names;
  // The error_code constructors give an empty range for a folder that cannot be opened, where the
  // plain ones would throw.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home, error))
    names.insert(entry.path().string());
  // Written out as a loop because a range-for would step with the throwing ++; increment(error)
  // ends the walk instead if a folder vanishes meanwhile.
  for (auto it = std::filesystem::recursive_directory_iterator(home / "Downloads", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    names.insert(it->path().string());
  return names;
}

// Atomic because the signal handlers count on the main loop's thread while the test body polls
// from its own.
struct download_watch {
  std::atomic<int> started = 0, ended = 0;
};

// The page clicks its own link, with no user gesture behind it. The test wants to see the download
// begin and end and still leave no new name: an unchanged folder alone would also pass if the page
// had never loaded.
TEST(HostileInput, APageInTheMainWindowCannotDownload) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder_template[] = "/tmp/velto-download.XXXXXX";
  std::string folder = mkdtemp(folder_template);
  velto::test::write_file(folder, "evil.desktop", "[Desktop Entry]\nType=Application\nExec=evil\n");
  velto::test::write_file(folder, "drop.html", R"(<!doctype html><body><script>
      const a = document.createElement('a');
      a.href = 'evil.desktop';
      a.download = 'evil.desktop';
      document.body.appendChild(a);
      a.click();
    </script></body>)");
  velto::test::loopback_server server(folder);

  // Declared outside the run because the handlers keep its bare address: it has to outlive the web
  // context that calls them.
  download_watch watch;
  run_shell_in_process({}, [&](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    const std::filesystem::path home = getenv("HOME");
    // Made before the first listing; otherwise the folder itself could show up later as a new name
    // and fail the comparison.
    std::filesystem::create_directories(home / "Downloads");
    const auto before = download_places(home);
    // Connected after the shell's own handler: it sees each download start and then end.
    shell.on_main([&] {
      // The unary plus turns a captureless lambda into a plain function pointer, which the
      // G_CALLBACK cast needs. State therefore travels through the user data pointer.
      g_signal_connect(shell.app().internals().web_context, "download-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, download_watch* w) {
                         ++w->started;
                         auto ended = +[](WebKitDownload*, gpointer data) {
                           ++static_cast<download_watch*>(data)->ended;
                         };
                         // WebKit emits "finished" after a failed or cancelled download as well,
                         // so a refused one is counted here too.
                         g_signal_connect(download, "finished", G_CALLBACK(ended), w);
                       }),
                       &watch);
    });
    // Setting location.href only schedules the navigation, so the script can still return its 1
    // before the document is replaced.
    EXPECT_EQ(
        must(shell.eval("main", "location.href = " + json(server.url("drop.html")).dump() + "; return 1")),
        1);
    // The listing is taken only after the end has been seen, since a file written late would
    // otherwise be missed. Both counts must be exactly one, so a second download would fail the
    // wait.
    ASSERT_TRUE(velto::test::eventually([&] { return watch.started == 1 && watch.ended == 1; },
                                        std::chrono::seconds(20)))
        << watch.started << " started, " << watch.ended << " ended";
    EXPECT_EQ(download_places(home), before);
  });
}

// Every name fetch reads from its options, and the iterators a script may walk: a page that plants
// getters there before calling must not see the key, and its calls and events still work.
TEST(HostileInput, GettersPlantedOnPrototypesNeverSeeTheKey) {
  run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    // The originals of Reflect and Headers are taken before anything is planted, so the search
    // does not run through its own traps. It reads only data properties, by descriptor, and so
    // calls no getter. Strings are tested before the depth limit: for a fetch call the list [this,
    // args] is depth 0, args 1, the options 2, their headers 3, and a key held there as a string
    // is still found at depth 4. Planted getters return undefined and planted functions call the
    // original, so the channel should behave as usual.
    const std::string plant = "const key = " + json(shell.app().channel_key()).dump() + ";" + R"(
        const seen = [], ownKeys = Reflect.ownKeys, describe = Reflect.getOwnPropertyDescriptor, apply = Reflect.apply;
        const HeadersClass = Headers, headerEntries = Headers.prototype.entries;
        // Whether the key is reachable from a value a few steps down; cheap, so the page keeps its pace.
        const holds = (v, depth) => {
          if (typeof v === 'string') return v.includes(key);
          if (v === null || (typeof v !== 'object' && typeof v !== 'function') || v === window || depth > 3)
            return false;
          if (v instanceof HeadersClass) {
            const it = apply(headerEntries, v, []);
            for (let e = it.next(); !e.done; e = it.next()) if (e.value[1].includes(key)) return true;
            return false;
          }
          const keys = ownKeys(v);
          if (keys.length > 64) return false;
          for (const k of keys) {
            const d = describe(v, k);
            if (d && 'value' in d && holds(d.value, depth + 1)) return true;
          }
          return false;
        };
        let looking = false;  // the look itself may pass through what is planted
        const look = (what, value) => {
          if (looking) return;
          looking = true;
          try { if (holds(value, 0)) seen.push(what); } finally { looking = false; }
        };
        const names = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
                       'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
                       'Content-Type', 'X-VL-Key', 'content-type', 'x-vl-key', 'toJSON', 'then', 'event', 'id'];
        for (const name of names) {
          Object.defineProperty(Object.prototype, name, { configurable: true,
              get() { look(name, this); return undefined; } });
        }
        for (const proto of [Object.prototype, Array.prototype, Map.prototype]) {
          const original = proto[Symbol.iterator];
          Object.defineProperty(proto, Symbol.iterator, { configurable: true, get() {
              look('iterator', this);
              return original; } });
        }
        for (const [proto, name] of [[Map.prototype, 'forEach'], [Map.prototype, 'set'], [Promise.prototype, 'then'],
                                     [Response.prototype, 'text'], [window, 'fetch'], [JSON, 'stringify'],
                                     [Function.prototype, 'bind'], [Function.prototype, 'call'],
                                     [Function.prototype, 'apply'], [Reflect, 'apply']]) {
          const original = proto[name];
          proto[name] = function (...args) { look(name, [this, args]); return apply(original, this, args); };
        }
        const got = [];
        const version = await window.__VL_SHELL__.invoke('fw.app.version');
        await window.__VL_SHELL__.event.listen('planted', (e) => got.push(e.payload));
        await window.__VL_SHELL__.event.emit('planted', { n: 1 });
        const until = Date.now() + 10000;
        while (got.length === 0 && Date.now() < until) await new Promise(r => setTimeout(r, 20));
        return { version, got, leaked: seen };)";
    // The script waits at most 10 s for its event, so a lost one comes back as an empty "got" and
    // fails below instead of hanging.
    json outcome = must(shell.eval("main", plant));
    // The version and the event are checked along with the leak list, because an empty list would
    // also result if the planted page had broken the calls before the key was ever used.
    EXPECT_EQ(outcome["version"], "1.0.0");
    // The braces spell an array holding one object, so an event delivered twice fails as well.
    EXPECT_EQ(outcome["got"], (json{{{"n", 1}}}));
    EXPECT_EQ(outcome["leaked"], json::array());
  });
}

// A delivery script that reaches a document other than the one that subscribed (one queued just before a
// navigation runs in the next page) is dropped there.
TEST(HostileInput, EventsForAnotherDocumentAreDropped) {
  run_shell_in_process({}, [](shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    // The list hangs on window because later scripts, each evaluated separately, have to read it.
    EXPECT_EQ(must(shell.eval("main", R"(
        window.__got = [];
        await window.__VL_SHELL__.event.listen('doc-event', (e) => window.__got.push(e.payload));
        return true;)")),
              true);
    // Only the document id is wrong: the event name is the one subscribed to, so nothing but the
    // id can cause the drop. The payload 0 tells this delivery from the real one, which carries 1.
    const std::string stale =
        fw::event_delivery_script("a-document-before-this-one", "doc-event", "{\"n\":0}");
    // The appended return gives eval a value to check, showing that the dropped delivery ran to
    // its end without throwing.
    EXPECT_EQ(must(shell.eval("main", stale + " return true;")), true);
    shell.app().emit("doc-event", json{{"n", 1}});
    ASSERT_TRUE(shell.wait_for("main", "return window.__got.length > 0"));
    // Had the stale script been delivered, its {"n":0} would already be in the list, since it ran
    // before the real event was sent.
    EXPECT_EQ(must(shell.eval("main", "return window.__got")), (json{{{"n", 1}}}));
  });
}

}  // namespace
