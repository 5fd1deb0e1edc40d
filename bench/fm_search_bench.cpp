// One file search over a tree of 100,000 entries in 1,000 folders, against find walking the same tree
// for the same names (warm cache, a query that matches fewer names than the limit, so both walk it all).
// Prints FIGURE and RATIO lines.
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/alternating_runs.hpp"
#include "src/file_manager/commands.hpp"

namespace {

constexpr std::string_view panel = "https://a.velto.test/app/file-manager?standalone=1";

std::string make_tree() {
  std::string root = (std::filesystem::temp_directory_path() / "velto-search-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) std::exit(1);
  // 1,000 folders of 99 entries each: 100,000 entries, one name in a thousand a match.
  for (int d = 0; d < 1000; ++d) {
    const std::string dir = fmt::format("{}/folder-{:03}", root, d);
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < 99; ++f) {
      const std::string name = (d * 99 + f) % 1000 == 7 ? fmt::format("Quarterly-Report-{}.ods", f)
                                                        : fmt::format("photo-{:02}.jpg", f);
      close(open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
  }
  return root;
}

}  // namespace

int main() {
  const std::string root = make_tree();
  std::size_t found = 0;
  auto [ours, find] = velto::bench::alternating_medians(
      [&] {
        auto reply = velto::file_manager::fm_search(panel, root, "rEpOrT", 500);
        found = reply ? (*reply)["entries"].size() : 0;
      },
      [&] {
        const std::string command = "find '" + root + "' -iname '*rEpOrT*' >/dev/null";
        if (std::system(command.c_str()) != 0) std::exit(1);
      });
  std::filesystem::remove_all(root);
  fmt::print("FIGURE fm_search_100k_ms {:.1f} ms ({} found)\n", ours * 1e3, found);
  fmt::print("FIGURE find_100k_ms {:.1f} ms\n", find * 1e3);
  fmt::print("RATIO fm_search_vs_find {:.2f}\n", ours / find);
}
