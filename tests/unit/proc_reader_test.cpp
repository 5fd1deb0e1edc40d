#include "src/system_monitor/proc_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/sysmon_fake_machine.hpp"

namespace {

namespace sm = velto::system_monitor;
using sysmon_test::fake_machine;

std::string stat_line(int pid, const std::string& comm, int ppid, unsigned flags) {
  return std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid) + " 1 1 0 -1 " +
         std::to_string(flags) + " 0 0 0 0 7 3 0 0 20 0 1 0 " + std::to_string(1000 + pid) +
         " 8192 2 18446744073709551615\n";
}

// /proc lists thread-group leaders only; the threads under PID/task never enter the table.
TEST(proc_reader, counts_processes_not_their_threads) {
  fake_machine m;
  m.remove("proc/1");
  m.remove("proc/2");
  m.remove("proc/100");
  int threads = 0;
  for (int pid = 1000; pid < 1120; ++pid) {
    m.write("proc/" + std::to_string(pid) + "/stat", stat_line(pid, "worker", 1, 0));
    for (int t = 0; t < (pid < 1060 ? 8 : 7); ++t, ++threads) {
      const int tid = 5000 + threads;
      m.write("proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat",
              stat_line(tid, "worker", 1, 0));
    }
  }
  ASSERT_EQ(threads, 900);
  sm::proc_reader reader(m.config());
  reader.refresh_processes();
  EXPECT_EQ(reader.processes().size(), 120u);
}

TEST(proc_reader, reads_one_stat_line_per_process) {
  fake_machine m;
  sm::proc_reader reader(m.config());
  reader.refresh_processes();
  const auto& table = reader.processes();
  ASSERT_EQ(table.size(), 3u);  // "self" and "net" are no pids

  const sm::process_entry& odd = table.at(100);
  EXPECT_EQ(odd.comm, "a) b (c)");  // the name ends at the last ")"
  EXPECT_EQ(odd.state, 'R');
  EXPECT_EQ(odd.ppid, 1);
  EXPECT_FALSE(odd.kernel_thread);
  EXPECT_EQ(odd.cpu_ticks, 10u);
  EXPECT_EQ(odd.start_ticks, 500u);
  EXPECT_EQ(odd.vsize, 4096000u);
  EXPECT_EQ(odd.rss_pages, 300);

  EXPECT_EQ(table.at(1).ppid, std::nullopt);  // 0: no parent
  EXPECT_TRUE(table.at(2).kernel_thread);

  // Gone between scans: dropped. A stat file that cannot be parsed is skipped, not half-read.
  m.remove("proc/100");
  m.write("proc/7/stat", "7 no parentheses S 1");
  reader.refresh_processes();
  EXPECT_EQ(reader.processes().size(), 2u);
  EXPECT_FALSE(reader.processes().contains(100));
}

TEST(proc_reader, frequencies_come_from_cpufreq_when_present) {
  fake_machine m;
  m.write("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3400000\n");
  m.write("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1200999\n");  // kHz, floored
  sm::proc_reader reader(m.config());
  reader.refresh_processors();
  ASSERT_EQ(reader.processors().size(), 3u);
  EXPECT_EQ(reader.processors()[0].mhz, 3400u);
  EXPECT_EQ(reader.processors()[1].mhz, 1200u);
  EXPECT_EQ(reader.processors()[2].mhz, 0u);  // no reading, not the /proc/cpuinfo figure
}

TEST(proc_reader, physical_cores_unknown_without_core_ids) {
  fake_machine m;
  m.write("proc/cpuinfo",
          "processor\t: 0\nmodel name\t: ARM thing\n\nprocessor\t: 1\nmodel name\t: ARM thing\n");
  sm::proc_reader reader(m.config());
  EXPECT_EQ(reader.physical_cores(), std::nullopt);
  reader.refresh_processors();
  EXPECT_EQ(reader.processors()[1].brand, "ARM thing");
  EXPECT_EQ(reader.processors()[2].brand, "");  // cpu2 has no entry of its own
}

TEST(proc_reader, processor_usage_is_since_the_previous_refresh) {
  fake_machine m;
  m.write("proc/stat", "cpu 0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0\n");
  sm::proc_reader reader(m.config());
  reader.refresh_processors();
  // user nice system idle iowait irq softirq steal: iowait counts as idle, steal as busy.
  m.write("proc/stat", "cpu 10 10 10 30 10 5 5 20\ncpu0 10 10 10 30 10 5 5 20\n");
  reader.refresh_processors();
  EXPECT_EQ(reader.processors()[0].usage, 60.0f);
  EXPECT_EQ(reader.overall_usage(), 60.0f);
  reader.refresh_processors();  // no ticks passed
  EXPECT_EQ(reader.processors()[0].usage, 0.0f);
}

TEST(proc_reader, an_unreadable_root_gives_empty_figures) {
  fake_machine m;
  sm::reader_config config = m.config();
  config.root = (m.root / "missing").string();
  sm::proc_reader reader(config);
  reader.refresh_all();
  EXPECT_TRUE(reader.processors().empty());
  EXPECT_TRUE(reader.processes().empty());
  EXPECT_EQ(reader.memory().total, 0u);
  EXPECT_TRUE(reader.read_interfaces().empty());
  EXPECT_TRUE(reader.read_disks().empty());
  EXPECT_TRUE(reader.read_sensors().empty());
  EXPECT_EQ(reader.load_averages(), std::nullopt);
}

// Whole seconds and whole MHz; a reading no integer can hold is none (converting it would be undefined).
TEST(proc_reader, readings_out_of_range_are_zero) {
  const struct {
    const char* text;
    std::uint64_t whole;
  } cases[] = {{"12345.67", 12345}, {"-5", 0},    {"nan", 0}, {"inf", 0},
               {"4.5e19", 0},       {"2e119", 0}, {"junk", 0}};
  for (const auto& c : cases) {
    fake_machine m;
    m.write("proc/uptime", std::string(c.text) + " 99.0\n");
    m.write("proc/cpuinfo", std::string("processor\t: 0\ncpu MHz\t\t: ") + c.text + "\n");
    sm::proc_reader reader(m.config());
    EXPECT_EQ(reader.uptime(), c.whole) << c.text;
    reader.refresh_processors();
    ASSERT_FALSE(reader.processors().empty());
    EXPECT_EQ(reader.processors()[0].mhz, c.whole) << c.text;
  }
}

TEST(mount_fields, octal_escapes_are_decoded) {
  const std::pair<const char*, std::string> cases[] = {
      {"/media/usb\\040stick", "/media/usb stick"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/raw\\377", "/raw\xff"},
      {"/short\\04", "/short\\04"},  // not a whole escape: kept as it is
      {"/not\\089", "/not\\089"},
      {"/end\\", "/end\\"},
  };
  for (const auto& [field, decoded] : cases) EXPECT_EQ(sm::decode_mount_field(field), decoded) << field;
}

TEST(mount_fields, only_block_device_file_systems_are_listed) {
  const struct {
    const char* device;
    const char* fs;
    bool listed;
  } cases[] = {
      {"/dev/sda1", "ext4", true},        {"/dev/mapper/vg-root", "xfs", true},
      {"/dev/loop3", "ext4", true},       {"/dev/loop0", "squashfs", false},
      {"/dev/sr0", "iso9660", false},     {"/dev/sr0", "udf", false},
      {"/dev/fuse", "fuse.sshfs", false}, {"/dev/sdb1", "fuseblk", false},
      {"server:/export", "nfs4", false},  {"//server/share", "cifs", false},
      {"tmpfs", "tmpfs", false},          {"proc", "proc", false},
      {"/devices", "ext4", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sm::is_listed_disk(c.device, c.fs), c.listed) << c.device << " " << c.fs;
}

}  // namespace
