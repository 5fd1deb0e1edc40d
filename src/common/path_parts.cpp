/*
 * Splits a path at "/" into views of the caller's bytes, so the results are good only while those
 * bytes live. The name, parent and comparison functions all work from that component list. Joining
 * works on the raw text and normalizes nothing.
 */
#include "src/common/path_parts.hpp"

#include <algorithm>

namespace velto {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  if (path.starts_with('/')) {
    parts.push_back(path.substr(0, 1));
    at = 1;
  }
  // After the last part `at` is size + 1, which ends the loop. For "a/" it first equals the size,
  // where substr still gives an empty part, dropped below.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    const bool leading_dot = at == 0 && part == ".";
    if (!part.empty() && (part != "." || leading_dot)) parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

std::optional<std::string_view> file_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  // "." survives only as the first component, so it is never a name either.
  std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> parent_path(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  if (parts.size() == 1) return path.substr(0, 0);
  // The components are views into `path`, so the parent ends where the one before the last ends.
  std::string_view before = parts[parts.size() - 2];
  // For "/home/user/", "home" starts at 1 and has 4 bytes, so the first 5 are kept.
  return path.substr(0, static_cast<std::size_t>(before.data() - path.data()) + before.size());
}

std::string join_path(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (!left.empty() && !left.ends_with('/')) joined += '/';
  joined += right;
  return joined;
}

std::string with_file_name(std::string_view path, std::string_view name) {
  // A path with a file name has a parent, so the dereference holds; for "a" that is "", giving
  // `name` alone.
  if (file_name(path)) return join_path(*parent_path(path), name);
  return join_path(path, name);
}

bool same_path(std::string_view a, std::string_view b) {
  return std::ranges::equal(path_components(a), path_components(b));
}

bool path_starts_with(std::string_view path, std::string_view prefix) {
  auto whole = path_components(path);
  auto start = path_components(prefix);
  // The size test must come first: std::equal reads start.size() components of `whole`.
  return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

}  // namespace velto
