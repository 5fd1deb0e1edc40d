// The service reader: systemctl's and wmctrl's listings, and the autostart folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <unordered_set>

#include "src/common/dir_handle.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/unique_fd.hpp"
#include "src/system_monitor/service_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

constexpr std::string_view system_autostart = "/etc/xdg/autostart";

std::string joined(const std::vector<std::string_view>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// Entries are a few hundred bytes; a larger file is read only this far, on the main thread.
constexpr std::size_t entry_read_limit = 64 * 1024;

// The file (its first entry_read_limit bytes) when it is a regular file of UTF-8 text, else "".
// Opened without blocking, so a FIFO or a device under a .desktop name cannot hold the main thread,
// and without following a link, which could lead anywhere; only regular files are read.
std::string read_entry_file(int dir, const char* name) {
  const unique_fd file(openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  const int fd = file.get();
  if (fd < 0) return {};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::vector<char> buffer(16384);
  const auto used = read_to_end(fd, buffer, entry_read_limit);
  if (!used) return {};
  std::string text(buffer.data(), *used);
  return is_utf8(text) ? text : std::string();
}

void add_entries(const std::string& opened_as, std::string_view location, std::vector<startup_entry>& out) {
  dir_handle listing(opened_as);
  if (!listing) return;
  while (const dirent* entry = listing.next()) {
    const std::string_view name = entry->d_name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.substr(dot + 1) != "desktop") continue;
    const std::string text = read_entry_file(listing.fd(), entry->d_name);
    const auto title = desktop_entry_value(text, "Name");
    const auto exec = desktop_entry_value(text, "Exec");
    const auto hidden = desktop_entry_value(text, "Hidden");
    out.push_back(startup_entry{
        .name = std::string(title ? *title : name.substr(0, dot)),
        .command = exec ? std::optional<std::string>(*exec) : std::nullopt,
        .location = std::string(location),
        .enabled = !(hidden && *hidden == "true"),
    });
  }
}

}  // namespace

std::vector<service_unit> parse_services(std::string_view listing) {
  std::vector<service_unit> services;
  for_each_line(listing, [&](std::string_view line) {
    const std::vector<std::string_view> w = unicode_words(line);
    if (w.size() < 4) return;
    services.push_back(service_unit{std::string(w[0]), std::string(w[1]), std::string(w[2]),
                                    std::string(w[3]), joined(w, 4)});
  });
  return services;
}

std::vector<std::uint32_t> parse_window_pids(std::string_view listing) {
  std::vector<std::uint32_t> pids;
  std::unordered_set<std::uint32_t> seen;
  for_each_line(listing, [&](std::string_view line) {
    const std::vector<std::string_view> w = unicode_words(line);
    if (w.size() < 3) return;
    const auto pid = parse_u32(w[2]);
    // 0: the window names no process.
    if (pid && *pid != 0 && seen.insert(*pid).second) pids.push_back(*pid);
  });
  return pids;
}

std::optional<std::string_view> desktop_entry_value(std::string_view text, std::string_view key) {
  std::optional<std::string_view> found;
  for_each_line(text, [&](std::string_view line) {
    if (!found && line.starts_with(key) && line.substr(key.size()).starts_with('='))
      found = line.substr(key.size() + 1);
  });
  return found;
}

std::vector<startup_entry> read_startup_entries(std::string_view home, const std::string& root) {
  std::vector<startup_entry> entries;
  const std::string user = std::string(home) + "/.config/autostart";
  add_entries(user, user, entries);
  const std::string base = root == "/" ? std::string() : root;
  add_entries(base + std::string(system_autostart), system_autostart, entries);
  return entries;
}

}  // namespace velto::system_monitor
