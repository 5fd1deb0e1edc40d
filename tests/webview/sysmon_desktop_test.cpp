// The system monitor against the desktop's own programs: the real wmctrl under openbox, and the services
// view fed end to end by a recorded systemctl.
#include <gtest/gtest.h>
#include <unistd.h>

#include "config/panel.hpp"
#include "src/system_monitor/commands.hpp"
#include "tests/support/stand_ins.hpp"
#include "tests/support/webview_harness.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(SysmonDesktop, WmctrlListsTheShellsOwnWindows) {
  velto::test::run_shell_in_process({}, [](velto::test::shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("splash"));
    json pids;
    // The window manager learns of the splash once it is mapped.
    EXPECT_TRUE(velto::test::eventually([&] {
      auto listed = velto::system_monitor::sysmon_app_windows(velto::compiled_panel_url);
      if (!listed) return false;
      pids = (*listed)["pids"];
      return std::find(pids.begin(), pids.end(), getpid()) != pids.end();
    })) << pids.dump();
  });
}

TEST(SysmonDesktop, ServicesViewFromARecordedSystemctl) {
  velto::test::stand_ins bin("velto-systemctl-");
  bin.add_printing("systemctl",
                   "ssh.service loaded active running OpenBSD Secure Shell server\n"
                   "cron.service  loaded  inactive dead\r\n"
                   "short line\n");
  bin.first();
  setenv("LANG", "en_US.UTF-8", 1);  // the page's words for the states, in English
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");

  velto::test::run_shell_in_process({}, [&](velto::test::shell_driver& shell) {
    ASSERT_TRUE(shell.wait_loaded("main"));
    auto rows = shell.eval("main", R"(
        go('services');
        const listed = () => document.querySelector('#tServices tbody').textContent.includes('ssh.service');
        for (let i = 0; i < 100 && !listed(); i++)
          await new Promise(r => setTimeout(r, 50));
        return [...document.querySelectorAll('#tServices tbody tr')]
            .map(r => [...r.cells].map(c => c.textContent).join('|'));)");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, (json{"cron.service||Stopped|loaded",
                           "ssh.service|OpenBSD Secure Shell server|Running|loaded"}))
        << rows->dump();
  });
  EXPECT_EQ(bin.args_text("systemctl"),
            "list-units\n--type=service\n--all\n--no-legend\n--plain\n--no-pager\n");
}

}  // namespace
