#include "src/main/window_title.hpp"

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "src/common/environment.hpp"
#include "src/common/locale.hpp"
#include "src/common/unicode_space.hpp"

namespace velto {

namespace {

std::string_view first_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = text_variable(name)) {
      std::string_view trimmed = trim_unicode_space(*value);
      if (!trimmed.empty()) return trimmed;
    }
  }
  return {};
}

std::string_view first_language_entry(std::string_view language) {
  language = trim_unicode_space(language);
  while (!language.empty()) {
    std::size_t colon = language.find(':');
    std::string_view entry = trim_unicode_space(language.substr(0, colon));
    if (!entry.empty()) return entry;
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

std::string_view text_locale() {
  std::optional<std::string_view> language = text_variable("LANGUAGE");
  std::string_view locale = first_locale();
  // The C locale means untranslated messages, whatever LANGUAGE asks for.
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return {};
  std::string_view candidate = language ? first_language_entry(*language) : std::string_view();
  return candidate.empty() ? locale : candidate;
}

std::string window_title_for_locale() {
  return is_persian_locale(text_locale()) ? persian_title : english_title;
}

}  // namespace velto
