#include "tests/support/group_memory.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>

#include "src/common/unique_fd.hpp"

namespace velto::test {

std::map<int, double> group_alone_pages(const std::map<int, frame_list>& frames) {
  std::unordered_map<std::uint64_t, int> mappings;
  for (const auto& [pid, list] : frames)
    for (std::uint64_t frame : list) ++mappings[frame];
  std::map<int, double> shares;
  for (const auto& [pid, list] : frames) {
    double share = 0;
    for (std::uint64_t frame : list) share += 1.0 / mappings[frame];
    shares[pid] = share;
  }
  return shares;
}

namespace {

constexpr std::uint64_t present_bit = 1ULL << 63;
constexpr std::uint64_t frame_mask = (1ULL << 55) - 1;

struct mapped_range {
  std::uint64_t start = 0, end = 0;
};

// The mappings of `pid` that hold resident pages PSS counts: mappings of raw frames or device memory
// ("pf", "io") are left out as the kernel leaves them out, and one with nothing resident (the engine
// reserves many gigabytes it never touches) is not worth reading.
std::vector<mapped_range> resident_ranges(int pid) {
  std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
  std::vector<mapped_range> ranges;
  mapped_range current;
  long long rss = 0;
  std::string line;
  while (std::getline(smaps, line)) {
    auto colon = line.find(':');
    auto dash = line.find('-');
    if (dash != std::string::npos && (colon == std::string::npos || dash < colon)) {
      char* end = nullptr;
      current.start = std::strtoull(line.c_str(), &end, 16);
      current.end = std::strtoull(end + 1, nullptr, 16);
      rss = 0;
    } else if (line.starts_with("Rss:")) {
      rss = std::atoll(line.c_str() + colon + 1);
    } else if (line.starts_with("VmFlags:")) {
      std::string flags = line.substr(colon + 1) + " ";
      bool raw = flags.find(" pf ") != std::string::npos || flags.find(" io ") != std::string::npos;
      if (rss > 0 && !raw) ranges.push_back(current);
    }
  }
  return ranges;
}

// The page map's own scan (Linux 6.7 on), declared here as older headers lack it.
struct scan_region {
  std::uint64_t start, end, categories;
};
struct scan_request {
  std::uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages, category_inverted, category_mask,
      category_anyof_mask, return_mask;
};
constexpr unsigned long scan_command = _IOWR('f', 16, scan_request);
constexpr std::uint64_t scan_present = 1 << 3, scan_zero_page = 1 << 5;

// The runs of present pages within `range` other than the zero page (small or huge), which PSS does not
// count. Reading entry by entry instead would take minutes for a mapping of many gigabytes with a few
// pages touched (the engine's reservations; the sanitizers' shadow). Nullopt where the kernel has no scan.
std::optional<std::vector<mapped_range>> present_runs(int pagemap, const mapped_range& range) {
  std::vector<mapped_range> runs;
  std::vector<scan_region> found(512);
  for (std::uint64_t from = range.start; from < range.end;) {
    scan_request request{};
    request.size = sizeof request;
    request.start = from;
    request.end = range.end;
    request.vec = reinterpret_cast<std::uintptr_t>(found.data());
    request.vec_len = found.size();
    request.category_inverted = scan_zero_page;
    request.category_mask = scan_present | scan_zero_page;
    request.return_mask = scan_present;
    int got = ioctl(pagemap, scan_command, &request);
    if (got < 0) return std::nullopt;
    for (int i = 0; i < got; ++i) runs.push_back({found[i].start, found[i].end});
    if (request.walk_end <= from) break;
    from = request.walk_end;
  }
  return runs;
}

// The frames behind every present page of `pid`, or nullopt when the page map hides them (not root).
std::optional<frame_list> present_frames(int pid, std::uint64_t page_size) {
  unique_fd pagemap(open(fmt::format("/proc/{}/pagemap", pid).c_str(), O_RDONLY | O_CLOEXEC));
  if (!pagemap) return std::nullopt;
  frame_list frames;
  std::vector<std::uint64_t> entries(1 << 16);
  std::vector<mapped_range> runs;
  for (const auto& mapping : resident_ranges(pid)) {
    auto present = present_runs(pagemap.get(), mapping);
    if (!present) return std::nullopt;
    runs.insert(runs.end(), present->begin(), present->end());
  }
  for (const auto& range : runs) {
    for (std::uint64_t page = range.start / page_size; page < range.end / page_size;) {
      std::size_t count = std::min<std::uint64_t>(entries.size(), range.end / page_size - page);
      ssize_t got = pread(pagemap.get(), entries.data(), count * sizeof(std::uint64_t),
                          static_cast<off_t>(page * sizeof(std::uint64_t)));
      if (got <= 0) break;  // the mapping went away while we read
      std::size_t read = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
      for (std::size_t i = 0; i < read; ++i) {
        if (!(entries[i] & present_bit)) continue;
        std::uint64_t frame = entries[i] & frame_mask;
        if (frame == 0) return std::nullopt;  // frame numbers are shown to root only
        frames.push_back(frame);
      }
      page += read;
    }
  }
  return frames;
}

}  // namespace

std::optional<double> group_alone_pss_mb(const std::vector<int>& pids) {
  auto page_size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::map<int, frame_list> frames;
  for (int pid : pids) {
    auto list = present_frames(pid, page_size);
    if (!list) {
      if (access(fmt::format("/proc/{}", pid).c_str(), F_OK) != 0) continue;  // it has ended
      return std::nullopt;
    }
    frames[pid] = std::move(*list);
  }
  double pages = 0;
  for (const auto& [pid, share] : group_alone_pages(frames)) pages += share;
  return pages * static_cast<double>(page_size) / (1024.0 * 1024.0);
}

}  // namespace velto::test
