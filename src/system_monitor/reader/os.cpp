// The operating system: its release, kernel, machine, host name and uptime.
#include <limits.h>

#include <cstring>

#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

// Values of os-release: quotes removed, backslash escapes of a double-quoted value undone.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const bool double_quoted = value.front() == '"';
    value = value.substr(1, value.size() - 2);
    if (!double_quoted) return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

os_release proc_reader::release() {
  auto text = read_file(root_fd_.get(), "etc/os-release");
  if (!text) text = read_file(root_fd_.get(), "usr/lib/os-release");
  os_release out;
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = trim_space(line.substr(eq + 1));
    if (key == "NAME") out.name = unquote(value);
    if (key == "VERSION_ID") out.version = unquote(value);
  }
  return out;
}

std::optional<std::string> proc_reader::kernel_release() {
  struct utsname u {};
  if (config_.calls.uname(&u) != 0) return std::nullopt;
  return std::string(u.release, strnlen(u.release, sizeof u.release));
}

std::optional<std::string> proc_reader::machine() {
  struct utsname u {};
  if (config_.calls.uname(&u) != 0) return std::nullopt;
  return std::string(u.machine, strnlen(u.machine, sizeof u.machine));
}

std::optional<std::string> proc_reader::host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (config_.calls.gethostname(name, sizeof name) != 0) return std::nullopt;
  return std::string(name, strnlen(name, sizeof name));
}

std::uint64_t proc_reader::uptime() {
  auto text = read_file(proc_fd_.get(), "uptime");
  if (!text) return 0;
  std::string_view rest = *text;
  return whole_part(number<double>(next_field(rest)).value_or(0));
}

}  // namespace velto::system_monitor
