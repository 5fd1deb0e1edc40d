#include "src/terminal/shells.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "src/common/environment.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/unique_fd.hpp"

namespace velto::terminal {

namespace {

// The last component; the whole path when it has none (as "/").
std::string_view last_component(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "..") return path;
  return name;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Any failure on the way (no file, a folder, a read error) leaves it empty.
std::string read_text(const std::string& file) {
  unique_fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return is_utf8(text) ? text : std::string();
}

bool offered(std::string_view line) {
  return !line.empty() && line.starts_with('/') && line.find("nologin") == std::string_view::npos &&
         line.find("/usr/bin/sh") == std::string_view::npos && !line.ends_with("/rbash");
}

}  // namespace

void add_shell_entry(std::set<std::string>& listed, nlohmann::json& shells, const std::string& path) {
  struct stat status {};
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &status) != 0) return;
  if (!listed.insert(path).second) return;
  std::string name = lossy_utf8(last_component(path));
  shells.push_back({{"id", name}, {"name", name}, {"path", lossy_utf8(path)}});
}

nlohmann::json list_shells(const std::string& shells_file) {
  std::set<std::string> listed;
  nlohmann::json shells = nlohmann::json::array();
  add_shell_entry(listed, shells, std::string(text_variable("SHELL").value_or("/bin/bash")));
  const std::string text = read_text(shells_file);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (offered(line)) add_shell_entry(listed, shells, std::string(line));
  }
  return {{"shells", std::move(shells)}};
}

}  // namespace velto::terminal
