// One folder copy of 10,000 files (200 MB in 100 folders) on a disk file system, against cp -a of the
// same tree; the target is removed between runs. Prints FIGURE and RATIO lines.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/alternating_runs.hpp"
#include "src/file_manager/commands.hpp"

namespace {

constexpr std::string_view panel = "https://a.velto.test/app/file-manager?standalone=1";
constexpr long tmpfs_magic = 0x01021994;

std::string make_tree(const std::string& base) {
  const std::string root = base + "/source";
  mkdir(root.c_str(), 0755);
  std::string block(20'000, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 97);
  for (int d = 0; d < 100; ++d) {
    const std::string dir = fmt::format("{}/folder-{:02}", root, d);
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < 100; ++f) {
      const int fd =
          open(fmt::format("{}/file-{:02}.bin", dir, f).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      block[0] = static_cast<char>(f);  // no two files alike
      if (fd < 0 || write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
      close(fd);
    }
  }
  return root;
}

}  // namespace

int main() {
  // Beside the build, not in a temporary folder that may be memory: the job is a disk copy.
  std::string base = (std::filesystem::current_path() / "velto-copy-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return 1;
  struct statfs fs_info;
  if (statfs(base.c_str(), &fs_info) == 0 && fs_info.f_type == tmpfs_magic)
    fmt::print("fm_copy: the working folder is on tmpfs; the figure is not a disk's\n");
  const std::string source = make_tree(base);
  const std::string ours = base + "/ours", theirs = base + "/theirs";
  mkdir(ours.c_str(), 0755);
  auto [copy_s, cp_s] = velto::bench::alternating_medians(
      [&] {
        auto reply = velto::file_manager::fm_copy(panel, {source}, ours);
        if (!reply) std::exit(1);
        sync();  // both sides pay for the write-back of what they wrote
      },
      [&] {
        if (std::system(("cp -a '" + source + "' '" + theirs + "'").c_str()) != 0) std::exit(1);
        sync();
      },
      [&] {
        std::filesystem::remove_all(ours + "/source");
        std::filesystem::remove_all(theirs);
        sync();
      });
  std::filesystem::remove_all(base);
  fmt::print("FIGURE fm_copy_200mb_ms {:.0f} ms\n", copy_s * 1e3);
  fmt::print("FIGURE cp_a_200mb_ms {:.0f} ms\n", cp_s * 1e3);
  fmt::print("RATIO fm_copy_vs_cp {:.2f}\n", copy_s / cp_s);
}
