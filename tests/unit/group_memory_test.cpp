#include "tests/support/group_memory.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using velto::test::frame_list;
using velto::test::group_alone_pages;

struct division_case {
  const char* what;
  std::map<int, frame_list> frames;
  std::map<int, double> shares;
};

TEST(group_alone_pages, divides_each_frame_among_its_mappings_in_the_group) {
  const division_case cases[] = {
      {"private pages count whole", {{1, {10, 11, 12}}}, {{1, 3.0}}},
      {"a frame two processes map is halved", {{1, {10, 20}}, {2, {20, 30}}}, {{1, 1.5}, {2, 1.5}}},
      // The kernel counts mappings, not processes: a frame one process maps twice gives it two parts.
      {"a frame mapped twice by one process", {{1, {7, 7}}, {2, {7}}}, {{1, 2.0 / 3}, {2, 1.0 / 3}}},
      {"three processes sharing all",
       {{1, {5}}, {2, {5}}, {3, {5}}},
       {{1, 1.0 / 3}, {2, 1.0 / 3}, {3, 1.0 / 3}}},
      {"a process with nothing present", {{1, {}}, {2, {4}}}, {{1, 0.0}, {2, 1.0}}},
      {"no process", {}, {}},
  };
  for (const auto& c : cases) {
    auto shares = group_alone_pages(c.frames);
    ASSERT_EQ(shares.size(), c.shares.size()) << c.what;
    for (const auto& [pid, share] : c.shares) EXPECT_DOUBLE_EQ(shares.at(pid), share) << c.what;
  }
}

// Root, and a kernel of 6.7 or later; told apart from the reader itself so that a reader that fails
// where it should not fails the test instead of skipping it.
bool scan_available() {
  utsname name{};
  if (geteuid() != 0 || uname(&name) != 0) return false;
  int major = 0, minor = 0;
  std::sscanf(name.release, "%d.%d", &major, &minor);
  return major > 6 || (major == 6 && minor >= 7);
}

double rss_mb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.starts_with("Rss:")) return std::atof(line.c_str() + 4) / 1024;
  return 0;
}

// On the real page maps: one process alone has exactly its resident pages, and a forked child that
// only reads adds nothing, as every page it maps is its parent's.
TEST(group_alone_pss_mb, counts_resident_pages_once_across_the_group) {
  if (!scan_available()) GTEST_SKIP() << "needs root and the page map scan of Linux 6.7";
  constexpr std::size_t size = 64 << 20;
  auto* block =
      static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 1, size);
  // Read but never written: the zero page, which resident memory does not count either.
  auto* untouched =
      static_cast<volatile char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(untouched, MAP_FAILED);
  for (std::size_t i = 0; i < size; i += 4096) (void)untouched[i];

  // The reader's own buffers may become resident while it reads (with the sanitizers, freed memory stays
  // resident): the figure lies between the resident memory before and after.
  double before = rss_mb(getpid());
  auto alone = velto::test::group_alone_pss_mb({getpid()});
  double after = rss_mb(getpid());
  ASSERT_TRUE(alone);
  EXPECT_GT(*alone, 64);
  EXPECT_GE(*alone, before - 0.5);
  EXPECT_LE(*alone, after + 0.5);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    char sum = 0;
    for (std::size_t i = 0; i < size; i += 4096) sum = static_cast<char>(sum + block[i]);
    if (write(ready[1], &sum, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  auto parent = velto::test::group_alone_pss_mb({getpid()});
  auto both = velto::test::group_alone_pss_mb({getpid(), child});
  double child_rss = rss_mb(child);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(parent && both);
  EXPECT_GT(child_rss, 64);
  // The child's stack and the pages the fork made private are its own: a few, not its 64 MB again.
  EXPECT_LT(*both - *parent, 16);
  EXPECT_GT(*both, *parent - 1);
  munmap(block, size);
  munmap(const_cast<char*>(untouched), size);
}

}  // namespace
