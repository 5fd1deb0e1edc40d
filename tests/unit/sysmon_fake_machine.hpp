// A private copy of the fixture machine under a temporary folder, with fake system calls around it,
// so a test can change files and clocks between samples without touching the real system.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/system_monitor/proc_reader.hpp"

namespace sysmon_test {

namespace fs = std::filesystem;

struct volume {
  std::uint64_t blocks = 0, available = 0, fragment = 4096;
};

// One process as the fixture's /proc shows it; absent parts are left out of the tree.
struct fake_process {
  int pid = 0;
  std::string comm = "proc";
  char state = 'S';
  int ppid = 1;
  unsigned flags = 0;
  std::uint64_t utime = 0, stime = 0, start_ticks = 1000, vsize = 8192;
  std::int64_t rss_pages = 2;
  std::optional<std::string> exe = {};      // the link's target
  std::optional<std::string> cmdline = {};  // raw, NUL-separated
  std::optional<unsigned> uid = {};
  std::optional<std::pair<std::uint64_t, std::uint64_t>> io = {};  // read_bytes, write_bytes
};

struct fake_machine {
  fs::path root;
  timespec monotonic{100, 0};
  timespec wall{1700001000, 0};
  int clock_calls = 0;
  // Fixture pids are not our processes: signals only go to this record, never to the system.
  pid_t self = 4242;
  std::vector<std::pair<pid_t, int>> signals;
  std::set<std::pair<pid_t, int>> refused_signals;
  std::map<std::string, volume> volumes;   // by mount point as the system names it
  std::vector<std::string> statvfs_paths;  // as the reader asked for them
  std::string release = "6.1.0-velto", machine = "x86_64", host = "fixture-host";
  bool uname_fails = false, hostname_fails = false, hostname_throws = false;

  explicit fake_machine(const char* fixture = "machine") {
    std::string tmpl = (fs::temp_directory_path() / "sysmon-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    fs::copy(fs::path(VELTO_SOURCE_DIR) / "tests/fixtures" / fixture, root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    volumes["/"] = {1000, 250};
    volumes["/home"] = {2000, 1000};
    volumes
        ["/mnt/d\xff"
         "ata"] = {0, 0};
  }
  ~fake_machine() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fake_machine(const fake_machine&) = delete;
  fake_machine& operator=(const fake_machine&) = delete;

  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary | std::ios::trunc) << content;
  }
  void remove(const std::string& relative) { fs::remove_all(root / relative); }
  void write_process(const fake_process& p) {
    const std::string dir = "proc/" + std::to_string(p.pid);
    write(dir + "/stat", std::to_string(p.pid) + " (" + p.comm + ") " + p.state + " " +
                             std::to_string(p.ppid) + " 1 1 0 -1 " + std::to_string(p.flags) + " 0 0 0 0 " +
                             std::to_string(p.utime) + " " + std::to_string(p.stime) + " 0 0 20 0 1 0 " +
                             std::to_string(p.start_ticks) + " " + std::to_string(p.vsize) + " " +
                             std::to_string(p.rss_pages) + " 18446744073709551615\n");
    remove(dir + "/exe");
    if (p.exe) fs::create_symlink(*p.exe, root / dir / "exe");
    remove(dir + "/cmdline");
    if (p.cmdline) write(dir + "/cmdline", *p.cmdline);
    remove(dir + "/status");
    if (p.uid)
      write(dir + "/status", "Name:\t" + p.comm + "\nUid:\t" + std::to_string(*p.uid) + "\t0\t0\t0\n");
    remove(dir + "/io");
    if (p.io)
      write(dir + "/io",
            "rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: " + std::to_string(p.io->first) +
                "\nwrite_bytes: " + std::to_string(p.io->second) + "\ncancelled_write_bytes: 0\n");
  }
  void advance_ns(long ns) {
    monotonic.tv_nsec += ns;
    monotonic.tv_sec += monotonic.tv_nsec / 1000000000;
    monotonic.tv_nsec %= 1000000000;
  }

  velto::system_monitor::reader_config config() {
    velto::system_monitor::reader_config c;
    c.root = root.string();
    c.calls.statvfs = [this](const char* path, struct statvfs* out) {
      statvfs_paths.emplace_back(path);
      std::string prefix = root.string();
      std::string inside =
          std::string(path).starts_with(prefix) ? std::string(path).substr(prefix.size()) : "";
      auto found = volumes.find(inside);
      if (found == volumes.end()) {
        errno = ENOENT;
        return -1;
      }
      *out = {};
      out->f_blocks = found->second.blocks;
      out->f_bavail = found->second.available;
      out->f_frsize = found->second.fragment;
      return 0;
    };
    c.calls.uname = [this](struct utsname* u) {
      if (uname_fails) return -1;
      *u = {};
      strncpy(u->release, release.c_str(), sizeof u->release - 1);
      strncpy(u->machine, machine.c_str(), sizeof u->machine - 1);
      return 0;
    };
    c.calls.gethostname = [this](char* buffer, std::size_t size) {
      if (hostname_throws) throw std::runtime_error("host name reader failed");
      if (hostname_fails || host.size() >= size) return -1;
      memcpy(buffer, host.c_str(), host.size() + 1);
      return 0;
    };
    c.calls.clock_gettime = [this](clockid_t id, timespec* t) {
      ++clock_calls;
      *t = id == CLOCK_REALTIME ? wall : monotonic;
      return 0;
    };
    c.calls.kill = [this](pid_t pid, int signal) {
      signals.emplace_back(pid, signal);
      if (!refused_signals.contains({pid, signal})) return 0;
      errno = EPERM;
      return -1;
    };
    // The fake pids are no processes of ours: no pidfd is ever opened for one, so signals go through
    // the recorded kill, as on a kernel without pidfds.
    c.calls.pidfd_open = [](pid_t) {
      errno = ENOSYS;
      return -1;
    };
    c.calls.getpid = [this] { return self; };
    return c;
  }
};

}  // namespace sysmon_test
