#include "src/main/init_scripts.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <cstdlib>
#include <optional>

#include "src/common/environment.hpp"

namespace velto {

namespace {

void append_utf8(std::string& out, gunichar c) {
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// Unicode lower case without the process locale: g_utf8_strdown would apply Turkish or Lithuanian
// rules under those locales. U+0130 is the one character whose full lower case is two characters.
std::string unicode_lower(std::string_view text) {
  std::string out;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == 0x130) {
      out += "i\u0307";
      continue;
    }
    append_utf8(out, g_unichar_tolower(c));
  }
  return out;
}

// Printable here means safe to leave as it is inside a script: no controls, no line or paragraph
// separators (line terminators in older engines), no invisible format characters.
bool is_printable(gunichar c) {
  if (c == ' ') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string boot_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string_view> value = text_variable(name);
    if (!value) continue;
    std::string lower = unicode_lower(value->substr(0, value->find_first_of("_.-@")));
    if (lower.size() == 2) return lower;
  }
  return {};
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    // GLib reads a NUL byte as a cut-off sequence, so it is taken before validation.
    gunichar c = *p == '\0' ? 0 : g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // Not UTF-8: a script cannot carry the byte, so it stands as a replacement character.
      out += "\\u{fffd}";
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        // "\0" before a digit would read as a legacy octal escape (a syntax error in strict code).
        out += (next < end && g_ascii_isdigit(*next)) ? "\\u{0}" : "\\0";
        break;
      default:
        if (is_printable(c))
          out.append(p, next);
        else
          out += fmt::format("\\u{{{:x}}}", c);
    }
    p = next;
  }
  out += '"';
  return out;
}

std::string splash_script(std::string_view boot_lang) {
  return fmt::format("window.__VL_LANG={};", quoted_literal(boot_lang));
}

std::string main_script(std::string_view panel_url, std::string_view boot_lang, std::string_view bridge) {
  std::string out = fmt::format("window.__VL_PANEL_URL={};\nwindow.__VL_BOOT_LANG={};\n",
                                quoted_literal(panel_url), quoted_literal(boot_lang));
  out += bridge;
  return out;
}

}  // namespace velto
