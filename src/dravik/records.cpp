#include "src/dravik/records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/common/lossy_utf8.hpp"
#include "src/common/path_parts.hpp"

namespace velto::dravik {

namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() &&
         ascii_lower(text.substr(text.size() - lower_suffix.size())) == lower_suffix;
}

std::expected<std::string, std::string> clean_installer_name(std::string_view filename) {
  if (auto cut = filename.find_last_of("/\\"); cut != std::string_view::npos)
    filename = filename.substr(cut + 1);
  std::string name;
  for (char c : filename)
    if (is_name_char(c)) name += c;
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string("bad installer name"));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > 128) return std::unexpected(std::string("bad installer name"));
  for (std::string_view kind : {".exe", ".msi", ".appimage", ".deb"})
    if (ends_with_ascii_ci(name, kind)) return name;
  return std::unexpected(std::string("unsupported installer kind"));
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double share = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return static_cast<std::int32_t>(std::min(share, 100.0));
}

std::string update_progress_text(std::uint64_t received, std::uint64_t total) {
  return fmt::format(R"({{"received":{},"total":{},"percent":{}}})", received, total,
                     update_percent(received, total));
}

std::string addon_version(std::string_view file_name) {
  std::size_t i = 0;
  while (i < file_name.size()) {
    std::size_t end = i;
    while (end < file_name.size() && (is_digit(file_name[end]) || file_name[end] == '.')) ++end;
    std::string_view piece = file_name.substr(i, end - i);
    if (!piece.empty() && is_digit(piece.front()) && piece.find('.') != std::string_view::npos) {
      piece.remove_suffix(piece.size() - (piece.find_last_not_of('.') + 1));
      return std::string(piece);
    }
    i = end + 1;  // past the separator that ended the piece
  }
  return {};
}

nlohmann::json installed_addon_entry(std::string_view folder, std::string_view file_name) {
  std::string_view name = file_name;
  while (name.ends_with(".AppImage")) name.remove_suffix(9);
  std::string location = join_path(folder, file_name);
  return {{"key", lossy_utf8(file_name)},
          {"location", lossy_utf8(location)},
          {"name", lossy_utf8(name)},
          {"version", lossy_utf8(addon_version(file_name))}};
}

}  // namespace velto::dravik
