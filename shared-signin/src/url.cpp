#include "shared-signin/src/url.hpp"

#include "src/common/unicode_space.hpp"

namespace velto::signin {

std::string platform_base(std::string_view panel_host) {
  return "https://" + std::string(panel_host);
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string normalize_next_path(std::string_view text) {
  text = trim_unicode_space(text);
  if (auto scheme_end = text.find("://"); scheme_end != std::string_view::npos)
    text.remove_prefix(scheme_end + 3);
  auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path(text.substr(start));
  if (path.front() != '/') path.insert(path.begin(), '/');
  while (path.size() > 1 && path.starts_with("//")) path.erase(0, 1);
  return path;
}

std::string session_handoff_url(std::string_view panel_host, std::string_view ticket, std::string_view next) {
  return platform_base(panel_host) + "/api/sso/session?ticket=" + percent_encode(ticket) +
         "&next=" + percent_encode(next);
}

}  // namespace velto::signin
