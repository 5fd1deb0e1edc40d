// Scripts the System Monitor page tests run in the page, and the named child some of them end: one set
// for every web-view test of the page.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace velto::test {

// A key pressed where the focus is (a statement, to join with others).
inline std::string key_js(const std::string& key, const std::string& mods = "{}") {
  return "(document.activeElement || document).dispatchEvent(new KeyboardEvent('keydown', Object.assign({ "
         "key: " +
         nlohmann::json(key).dump() + ", bubbles: true, cancelable: true }, " + mods + ")));";
}

// Answers the named commands in the page with the given replies (a reply {"$reject": text} rejects;
// ["$each", {pid: reply}] answers by the call's pid) and records their arguments in __seen; every other
// command goes to the shell.
inline std::string stub_calls_js(const nlohmann::json& replies) {
  return "window.__stub = " + replies.dump() + R"(;
    window.__seen = window.__seen || [];
    if (!window.__realCall) {
      window.__realCall = window.call;
      window.call = (cmd, args) => {
        if (!Object.prototype.hasOwnProperty.call(__stub, cmd)) return __realCall(cmd, args);
        __seen.push([cmd, args || {}]);
        let r = __stub[cmd];
        if (Array.isArray(r) && r.length && r[0] === '$each') r = r[1][String((args || {}).pid)];
        return r && typeof r === 'object' && '$reject' in r ? Promise.reject(new Error(r.$reject))
                                                            : Promise.resolve(r);
      };
    }
    return true;)";
}

// Dialog title, body and buttons as shown (the primary one marked *), or null when none is open.
constexpr const char* dialog_js = R"(
    const d = document.getElementById('dlg');
    return document.getElementById('scrim').hidden ? null :
        [d.querySelector('h2').textContent, d.querySelector('p').textContent,
         [...d.querySelectorAll('.foot button')]
             .map(b => b.textContent + (b.classList.contains('primary') ? '*' : ''))];)";

// The page's first refresh has taken its sample.
constexpr const char* page_refreshed_js = "return typeof S === 'object' && S !== null && S.lastAt > 0";

// The page's window shown at its full size, so that menus and charts measure what a user sees.
constexpr const char* shown_full_js = "return document.visibilityState === 'visible' && innerWidth > 900";

// Sets a settings choice the way a user does: a new value and a change event.
inline std::string choose_js(int card, const std::string& value) {
  return "const s = document.querySelectorAll('#settings select')[" + std::to_string(card) +
         "]; s.value = " + nlohmann::json(value).dump() +
         "; s.dispatchEvent(new Event('change')); return s.value";
}

// Fixture processes in place of the machine's, drawn at once: "name:cpu:members" entries, one group
// each, every member its own pid from 900000 on.
inline std::string fake_procs_js(const std::vector<std::string>& groups) {
  return "const groups = " + nlohmann::json(groups).dump() + R"(;
      const procs = [];
      let pid = 900000;
      for (const g of groups) {
        const [name, cpu, members] = g.split(':');
        for (let i = 0; i < Number(members || 1); i++)
          procs.push({ pid: pid++, ppid: 1, name, user: 'tester', cpu: Number(cpu), mem: 0, vmem: 0,
                       status: 'sleeping', readRate: 0, writeRate: 0, cmd: name + ' --run' });
      }
      S.procs = procs; S.me = 'nobody'; S.appPids = new Set(); S.sel = null; S.open = {};
      render();)";
}

// Two animation frames: what the page changed has been painted (a statement).
constexpr const char* painted_js =
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));";

// A copy of sleep under a name of the test's choosing, started as the test's own child for 60 s, so
// that the page finds it among the machine's processes by that name.
struct named_sleeper {
  pid_t pid = 0;
  std::string folder;

  explicit named_sleeper(const std::string& name) {
    std::string pattern = "/tmp/velto-child.XXXXXX";
    folder = mkdtemp(pattern.data());
    std::string program = folder + "/" + name;
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::vector<std::string> argv_text = {program, "60"};
    char* argv[] = {argv_text[0].data(), argv_text[1].data(), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid = 0;
  }
  // Ends and collects the child unless the test did (`reaped`), and removes its folder.
  void end(bool reaped = false) {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);  // our own child
      waitpid(pid, nullptr, 0);
    }
    pid = 0;
    std::filesystem::remove_all(folder);
  }
  ~named_sleeper() {
    if (pid > 0) end();
  }
  named_sleeper(const named_sleeper&) = delete;
  named_sleeper& operator=(const named_sleeper&) = delete;
};

}  // namespace velto::test
