#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/panel.hpp"
#include "framework/errors.hpp"
#include "framework/runtime.hpp"
#include "src/main/dispatcher.hpp"
#include "src/system_monitor/commands.hpp"
#include "tests/support/dispatched_call.hpp"
#include "tests/unit/comma_locale.hpp"
#include "tests/unit/sysmon_fake_machine.hpp"

namespace {

namespace sm = velto::system_monitor;
using nlohmann::json;
using sysmon_test::fake_machine;

constexpr std::string_view panel = velto::compiled_panel_url;

// Between creation and the snapshot: 0.5 s pass, every processor does work, lo and eth0 move
// (eth0's sent counter goes down, as after a driver reset).
void second_sample(fake_machine& m) {
  m.write("proc/stat",
          "cpu  1650 0 1650 12900 0 0 0 0 0 0\n"
          "cpu0 550 0 550 4300 0 0 0 0 0 0\n"
          "cpu1 525 0 525 4350 0 0 0 0 0 0\n"
          "cpu2 575 0 575 4250 0 0 0 0 0 0\n"
          "btime 1700000000\n");
  m.write("proc/net/dev",
          "Inter-|   Receive |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes ...\n"
          "    lo: 1500 15 0 0 0 0 0 0 1500 15 0 0 0 0 0 0\n"
          "  eth0: 1005001 60 1 0 0 0 0 0 1000 21 2 0 0 0 0 0\n"
          "   wg0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
          "veth3a1f: 700 7 0 0 0 0 0 0 300 3 0 0 0 0 0 0\n");
  m.advance_ns(500'000'000);
}

json snapshot_of(fake_machine& m, const std::function<void(fake_machine&)>& change = {}) {
  sm::monitor_state state = sm::make_monitor_state(m.config());
  second_sample(m);
  if (change) change(m);
  auto reply = sm::sysmon_snapshot(panel, state);
  EXPECT_TRUE(reply.has_value()) << reply.error();
  return reply.value_or(json());
}

// Members in byte order at every level; unsigned integers without a fraction; reals widened from
// single precision unchanged (38.85f is not 38.85); nulls for missing readings; U+FFFD for the byte
// that is not UTF-8, while the blank of "\040" is decoded.
constexpr const char* golden = R"json({
  "cpu": {
    "brand": "Velto Test CPU @ 2.00GHz",
    "cores": [
      {
        "mhz": 2000,
        "usage": 25.0
      },
      {
        "mhz": 2001,
        "usage": 12.5
      },
      {
        "mhz": 2003,
        "usage": 37.5
      }
    ],
    "logical": 3,
    "mhz": 2001,
    "physical": 2,
    "usage": 25.0
  },
  "disks": [
    {
      "free": 1024000,
      "fs": "ext4",
      "kind": "HDD",
      "mount": "/",
      "name": "/dev/sda1",
      "removable": false,
      "total": 4096000
    },
    {
      "free": 4096000,
      "fs": "ext4",
      "kind": "SSD",
      "mount": "/home",
      "name": "/dev/nvme0n1p2",
      "removable": false,
      "total": 8192000
    },
    {
      "free": 0,
      "fs": "vfat",
      "kind": "HDD",
      "mount": "/media/usb stick",
      "name": "/dev/sdb1",
      "removable": true,
      "total": 0
    },
    {
      "free": 0,
      "fs": "xfs",
      "kind": "Unknown(-1)",
                     "mount" : "/mnt/d\uFFFData",
                     "name" : "/dev/mapper/vg-data",
                     "removable" : false,
                     "total" : 0
}
  ],
  "load": [
    0.52,
    1.25,
    2.5
  ],
  "memory": {
    "available": 8388608,
    "swap_total": 4194304,
    "swap_used": 3145728,
    "total": 16777216,
    "used": 8388608
  },
  "networks": [
    {
      "name": "lo",
      "rx_per_s": 1000,
      "rx_total": 1500,
      "tx_per_s": 1000,
      "tx_total": 1500,
      "virtual": true
    },
    {
      "name": "eth0",
      "rx_per_s": 2000002,
      "rx_total": 1005001,
      "tx_per_s": 0,
      "tx_total": 1000,
      "virtual": false
    },
    {
      "name": "wg0",
      "rx_per_s": 0,
      "rx_total": 0,
      "tx_per_s": 0,
      "tx_total": 0,
      "virtual": false
    },
    {
      "name": "veth3a1f",
      "rx_per_s": 0,
      "rx_total": 700,
      "tx_per_s": 0,
      "tx_total": 300,
      "virtual": true
    }
  ],
  "os": {
    "arch": "x86_64",
    "boot": 1700000000,
    "host": "fixture-host",
    "kernel": "6.1.0-velto",
    "long": "Linux 1.2 Velto Linux",
    "name": "Velto Linux",
    "uptime": 12345,
    "version": "1.2"
  },
  "processes": 3,
  "temps": [
    {
      "c": 45.5,
      "critical": 100.0,
      "label": "coretemp Package id 0"
    },
    {
      "c": 47.0,
      "critical": null,
      "label": "coretemp temp2"
    },
    {
      "c": 38.849998474121094,
      "critical": 84.8499984741211,
      "label": "nvme Composite Velto SSD 1TB temp1"
    },
    {
      "c": null,
      "critical": null,
      "label": "nvme Sensor 1 Velto SSD 1TB temp2"
    },
    {
      "c": 40.0,
      "critical": null,
      "label": "nvme Velto SSD 1TB"
    }
  ]
})json";

std::string golden_text() {
  return json::parse(golden).dump(2);  // so the literal may spell U+FFFD as an escape
}

TEST(sysmon_snapshot, answers_the_fixture_machine) {
  fake_machine m;
  EXPECT_EQ(snapshot_of(m).dump(2), golden_text());
}

// GTK sets the locale from the environment; a comma-decimal one must change no figure.
TEST(sysmon_snapshot, comma_decimal_locale_changes_nothing) {
  fake_machine m;
  std::string under_comma;
  {
    test_locale::comma_locale comma(m.root / "locales");
    ASSERT_TRUE(comma.active());
    // Proof that the locale took: the C library now stops at the ".".
    EXPECT_STREQ(localeconv()->decimal_point, ",");
    EXPECT_EQ(std::strtod("0.52", nullptr), 0.0);
    under_comma = snapshot_of(m).dump(2);
  }
  EXPECT_EQ(under_comma, golden_text());
}

struct figure_case {
  const char* what;
  std::function<void(fake_machine&)> change;
  std::vector<std::pair<const char*, json>> expected;  // JSON pointer, value
};

TEST(sysmon_snapshot, missing_or_odd_figures_stand_in_as_the_reply_says) {
  const figure_case cases[] = {
      {"no release description",
       [](fake_machine& m) { m.remove("etc/os-release"); },
       {{"/os/name", nullptr}, {"/os/version", nullptr}, {"/os/long", "Linux  "}}},
      {"release description under /usr/lib only, single-quoted",
       [](fake_machine& m) {
         m.remove("etc/os-release");
         m.write("usr/lib/os-release", "NAME='Other'\nVERSION_ID=7\n");
       },
       {{"/os/name", "Other"}, {"/os/version", "7"}, {"/os/long", "Linux 7 Other"}}},
      {"name without a version",
       [](fake_machine& m) { m.write("etc/os-release", "NAME=\"Velto Linux\"\n"); },
       {{"/os/version", nullptr}, {"/os/long", "Linux  Velto Linux"}}},
      {"no load file",
       [](fake_machine& m) { m.remove("proc/loadavg"); },
       {{"/load", json::parse("[0.0, 0.0, 0.0]")}}},
      {"host name not UTF-8", [](fake_machine& m) { m.host = "caf\xe9"; }, {{"/os/host", nullptr}}},
      {"host name call fails", [](fake_machine& m) { m.hostname_fails = true; }, {{"/os/host", nullptr}}},
      {"architecture not UTF-8",
       [](fake_machine& m) { m.machine = "x86\xff"; },
       {{"/os/arch", nullptr}, {"/os/kernel", "6.1.0-velto"}}},
      {"uname fails",
       [](fake_machine& m) { m.uname_fails = true; },
       {{"/os/kernel", nullptr}, {"/os/arch", nullptr}}},
      {"no processor figures",
       [](fake_machine& m) { m.write("proc/stat", "btime 1700000000\n"); },
       {{"/cpu/cores", json::array()}, {"/cpu/brand", ""}, {"/cpu/logical", 0}, {"/cpu/mhz", 0}}},
      {"available above total",
       [](fake_machine& m) {
         m.write("proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 101 kB\nSwapTotal: 0 kB\nSwapFree: 4 kB\n");
       },
       {{"/memory/used", 0}, {"/memory/swap_used", 0}}},
  };
  for (const figure_case& c : cases) {
    fake_machine m;
    json got = snapshot_of(m, c.change);
    for (const auto& [pointer, value] : c.expected)
      EXPECT_EQ(got.at(json::json_pointer(pointer)).dump(), value.dump()) << c.what << " at " << pointer;
  }
}

// Without hardware-monitoring devices only `temps` changes.
TEST(sysmon_snapshot, no_sensors_gives_an_empty_list_and_the_rest_unchanged) {
  fake_machine m;
  json got = snapshot_of(m, [](fake_machine& m) { m.remove("sys/class/hwmon"); });
  json expected = json::parse(golden);
  expected["temps"] = json::array();
  EXPECT_EQ(got.dump(2), expected.dump(2));
}

std::string net_dev_with_lo(std::uint64_t rx) {
  return "h\nh\n    lo: " + std::to_string(rx) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

TEST(sysmon_snapshot, network_rates_cover_the_time_since_the_previous_snapshot) {
  constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  struct rate_case {
    const char* what;
    std::uint64_t before, after;
    long elapsed_ns;
    std::uint64_t per_s;
  } cases[] = {
      {"0.4 ms counts as the 1 ms floor", 1000, 6000, 400'000, 5'000'000},
      {"no time at all counts as the floor too", 0, 7, 0, 7000},
      {"fraction dropped", 0, 1000, 300'000'000, 3333},
      {"counter went down", 5000, 10, 1'000'000'000, 0},
      {"saturated", 0, u64_max, 1'000'000, u64_max},
  };
  for (const rate_case& c : cases) {
    fake_machine m;
    m.write("proc/net/dev", net_dev_with_lo(c.before));
    sm::monitor_state state = sm::make_monitor_state(m.config());
    m.write("proc/net/dev", net_dev_with_lo(c.after));
    m.advance_ns(c.elapsed_ns);
    auto got = sm::sysmon_snapshot(panel, state);
    ASSERT_TRUE(got) << c.what;
    const json& lo = got->at("networks").at(0);
    EXPECT_EQ(lo.at("rx_per_s").dump(), json(c.per_s).dump()) << c.what;
    EXPECT_EQ(lo.at("rx_total"), c.after) << c.what;
  }
}

// Each snapshot moves the counters on: the second rate covers only the time since the first.
TEST(sysmon_snapshot, the_next_snapshot_measures_from_the_previous_one) {
  fake_machine m;
  m.write("proc/net/dev", net_dev_with_lo(0));
  sm::monitor_state state = sm::make_monitor_state(m.config());
  m.write("proc/net/dev", net_dev_with_lo(10'000));
  m.advance_ns(1'000'000'000);
  ASSERT_EQ(sm::sysmon_snapshot(panel, state)->at("/networks/0/rx_per_s"_json_pointer), 10'000);
  m.write("proc/net/dev", net_dev_with_lo(11'000));
  m.advance_ns(250'000'000);
  EXPECT_EQ(sm::sysmon_snapshot(panel, state)->at("/networks/0/rx_per_s"_json_pointer), 4'000);
}

TEST(sysmon_snapshot, free_space_is_refreshed_and_kept_when_statistics_fail) {
  fake_machine m;
  sm::monitor_state state = sm::make_monitor_state(m.config());
  auto free_of_root = [&] { return sm::sysmon_snapshot(panel, state)->at("/disks/0/free"_json_pointer); };
  m.volumes["/"].available = 100;
  EXPECT_EQ(free_of_root(), 100 * 4096);
  m.volumes.erase("/");  // unmounted, or the call fails
  EXPECT_EQ(free_of_root(), 100 * 4096);
  m.volumes["/"] = {1000, 50};
  EXPECT_EQ(free_of_root(), 50 * 4096);
  // `total` is measured once, when the list is taken.
  EXPECT_EQ(sm::sysmon_snapshot(panel, state)->at("/disks/0/total"_json_pointer), 1000 * 4096);
}

// The reply shows text; the system calls get the bytes the mount table names, escapes decoded.
TEST(sysmon_snapshot, mount_points_reach_statvfs_as_raw_bytes) {
  fake_machine m;
  sm::monitor_state state = sm::make_monitor_state(m.config());
  m.statvfs_paths.clear();
  ASSERT_TRUE(sm::sysmon_snapshot(panel, state));
  const std::string root = m.root.string();
  EXPECT_EQ(m.statvfs_paths, (std::vector<std::string>{root + "/", root + "/home", root + "/media/usb stick",
                                                       root + "/mnt/d\xff"
                                                              "ata"}));
}

// Interfaces, file systems and processes are taken at creation; a snapshot never re-lists them.
TEST(sysmon_snapshot, lists_fixed_at_creation_stay_fixed) {
  fake_machine m;
  sm::monitor_state state = sm::make_monitor_state(m.config());
  m.write("proc/net/dev", net_dev_with_lo(5) + "  new0: 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n");
  m.write("proc/self/mounts", "/dev/sdz1 /late ext4 rw 0 0\n");
  m.write("proc/300/stat", "300 (late) S 1 300 300 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 900 0 0 0\n");
  auto got = sm::sysmon_snapshot(panel, state);
  ASSERT_TRUE(got);
  std::vector<std::string> names;
  for (const json& n : got->at("networks")) names.push_back(n.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"lo", "eth0", "wg0", "veth3a1f"}));
  EXPECT_EQ(got->at("disks").size(), 4u);
  EXPECT_EQ(got->at("/disks/0/mount"_json_pointer), "/");
  EXPECT_EQ(got->at("processes"), 3);
  // eth0 and the others are gone from the counters file: they read as 0, never as a wrapped rate.
  EXPECT_EQ(got->at("/networks/1/rx_total"_json_pointer), 0);
  EXPECT_EQ(got->at("/networks/1/rx_per_s"_json_pointer), 0);
}

TEST(sysmon_snapshot, another_panel_is_refused_before_the_state_is_touched) {
  fake_machine m;
  sm::monitor_state state = sm::make_monitor_state(m.config());
  const int clock_calls = m.clock_calls;
  for (std::string_view other : {"https://a.velto.test/app/file-manager?standalone=1",
                                 "https://a.velto.test/app/System-Monitor", ""}) {
    EXPECT_EQ(sm::sysmon_snapshot(other, state), fw::reply(std::unexpected(std::string(sm::refusal))));
    EXPECT_EQ(sm::require_system_monitor_app(other).error(), sm::refusal);
  }
  EXPECT_EQ(m.clock_calls, clock_calls);
  EXPECT_TRUE(sm::require_system_monitor_app("https://x.test/y/app/system-monitor-2"));
}

// Through the dispatcher's row: the state comes from the registry, and a holder that failed leaves
// the lock broken, so every later snapshot answers "busy".
struct dispatched {
  fw::state_registry states;

  fw::reply call() { return velto::test::dispatch_now("sysmon_snapshot", json::object(), states, panel); }
};

TEST(sysmon_snapshot, dispatcher_row_takes_the_registered_state) {
  dispatched d;
  EXPECT_EQ(d.call(), fw::reply(std::unexpected(fw::errors::state_not_managed("sysmon_snapshot", "state"))));
  fake_machine m;
  ASSERT_TRUE(d.states.manage(sm::make_monitor_state(m.config())));
  auto got = d.call();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->at("processes"), 3);
}

TEST(sysmon_snapshot, a_failed_holder_leaves_busy_for_good) {
  dispatched d;
  fake_machine m;
  ASSERT_TRUE(d.states.manage(sm::make_monitor_state(m.config())));
  m.hostname_throws = true;
  EXPECT_EQ(d.call(), fw::reply(std::unexpected(fw::errors::dropped("sysmon_snapshot"))));
  m.hostname_throws = false;  // the cause is gone, the lock stays broken
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.call(), fw::reply(std::unexpected(std::string("busy"))));
}

}  // namespace
