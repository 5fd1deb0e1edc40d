// proc_reader's network interfaces and their traffic counters.
#include <sys/stat.h>

#include <algorithm>

#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

struct dev_line {
  std::string_view name;
  std::uint64_t rx_bytes, rx_packets, rx_errors, tx_bytes, tx_packets, tx_errors;
};

// The per-interface lines of /proc/net/dev: "name: rx bytes packets errs ... tx bytes packets errs ...".
std::vector<dev_line> parse_net_dev(std::string_view text) {
  std::vector<dev_line> lines;
  next_line(text);
  next_line(text);  // two header lines
  while (!text.empty()) {
    std::string_view line = next_line(text);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    dev_line d{};
    d.name = trim_space(line.substr(0, colon));
    std::string_view rest = line.substr(colon + 1);
    std::uint64_t v[11];
    for (std::uint64_t& x : v) x = u64_field(rest);
    d.rx_bytes = v[0], d.rx_packets = v[1], d.rx_errors = v[2];
    d.tx_bytes = v[8], d.tx_packets = v[9], d.tx_errors = v[10];
    lines.push_back(d);
  }
  return lines;
}

}  // namespace

interface_table proc_reader::read_interfaces() {
  interface_table table;
  auto text = read_file(proc_fd_.get(), "net/dev");
  if (!text) return table;
  for (const dev_line& d : parse_net_dev(*text)) {
    auto first = [](std::uint64_t v) { return counter{v, v}; };
    table.push_back({std::string(d.name), first(d.rx_bytes), first(d.tx_bytes), first(d.rx_packets),
                     first(d.tx_packets), first(d.rx_errors), first(d.tx_errors)});
  }
  return table;
}

void proc_reader::refresh_interfaces(interface_table& table) {
  auto text = read_file(proc_fd_.get(), "net/dev");
  std::vector<dev_line> lines = text ? parse_net_dev(*text) : std::vector<dev_line>{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    interface_counters& entry = table[i];
    // Same order as at creation, unless interfaces came or went.
    const dev_line* d = i < lines.size() && lines[i].name == entry.name ? &lines[i] : nullptr;
    if (d == nullptr) {
      auto found =
          std::find_if(lines.begin(), lines.end(), [&](const dev_line& l) { return l.name == entry.name; });
      if (found != lines.end()) d = &*found;
    }
    // An interface that is gone reads as 0.
    dev_line none{};
    if (d == nullptr) d = &none;
    auto step = [](counter& c, std::uint64_t value) {
      c.before = c.latest;
      c.latest = value;
    };
    step(entry.rx_bytes, d->rx_bytes);
    step(entry.tx_bytes, d->tx_bytes);
    step(entry.rx_packets, d->rx_packets);
    step(entry.tx_packets, d->tx_packets);
    step(entry.rx_errors, d->rx_errors);
    step(entry.tx_errors, d->tx_errors);
  }
}

bool proc_reader::has_device_link(std::string_view interface_name) {
  if (interface_name.empty() || interface_name.find('/') != std::string_view::npos) return false;
  std::string path = "sys/class/net/";
  path += interface_name;
  path += "/device";
  struct stat st {};
  return root_fd_.get() >= 0 && fstatat(root_fd_.get(), path.c_str(), &st, 0) == 0;
}

}  // namespace velto::system_monitor
