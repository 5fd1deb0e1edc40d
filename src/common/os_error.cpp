#include "src/common/os_error.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <string.h>

namespace velto {

namespace {

// Made once and never freed: strerror_l needs a locale object, and the "C" one cannot change.
locale_t c_locale() {
  static const locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return made;
}

}  // namespace

std::string os_error_text(int error_number) {
  locale_t c = c_locale();
  const char* message = c != static_cast<locale_t>(nullptr) ? strerror_l(error_number, c) : nullptr;
  return fmt::format("{} (os error {})", message != nullptr ? message : "Unknown error", error_number);
}

}  // namespace velto
