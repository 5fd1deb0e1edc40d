#include "src/main/install_consent.hpp"

#include <fmt/format.h>

#include "src/common/locale.hpp"
#include "src/common/lossy_utf8.hpp"

namespace velto {

namespace {

enum class language { english, german, persian };

language language_of(std::string_view locale) {
  if (is_persian_locale(locale)) return language::persian;
  std::string_view code = locale.substr(0, locale.find_first_of("-.@_"));
  for (std::string_view german : {"de", "deu", "ger"}) {
    if (code.size() != german.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < code.size(); ++i) same = same && (code[i] | 0x20) == german[i];
    if (same) return language::german;
  }
  return language::english;
}

// Decimal units, with the decimal mark and unit names of the language; whole bytes below a kilobyte.
std::string size_text(std::uint64_t bytes, language in) {
  static constexpr const char* units[3][4] = {
      {"bytes", "KB", "MB", "GB"}, {"Byte", "KB", "MB", "GB"}, {"بایت", "کیلوبایت", "مگابایت", "گیگابایت"}};
  const auto& names = units[static_cast<int>(in)];
  if (bytes < 1000) return fmt::format("{} {}", bytes, names[0]);
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  std::string number = fmt::format("{:.1f}", value);
  if (in != language::english) number.replace(number.find('.'), 1, in == language::german ? "," : "٫");
  return number + " " + names[unit];
}

// Names and addresses read left to right inside a right-to-left text only when isolated.
std::string isolated(std::string_view text, bool right_to_left) {
  std::string shown = lossy_utf8(text);
  return right_to_left ? "\u2066" + shown + "\u2069" : shown;
}

}  // namespace

consent_texts install_consent_texts(std::string_view locale, const dravik::install_question& question) {
  const language in = language_of(locale);
  const bool rtl = in == language::persian;
  const std::string name = isolated(question.file_name, rtl);
  const std::string origin = isolated(question.origin.empty() ? "?" : question.origin, rtl);
  const std::string size = size_text(question.size, in);
  switch (in) {
    case language::persian:
      return {"برنامهٔ دریافت‌شده نصب شود؟",
              "صفحه‌ای می‌خواهد برنامه‌ای را که دریافت کرده نصب و اجرا "
              "کند.",
              fmt::format("پرونده: {}\nاندازه: {}\nدرخواست از: {}\n\nتنها اگر به این صفحه و این پرونده "
                          "اعتماد دارید ادامه دهید: برنامه با دسترسی‌های شما اجرا "
                          "می‌شود.",
                          name, size, origin),
              "انصراف",
              "نصب",
              true};
    case language::german:
      return {"Heruntergeladenes Programm installieren?",
              "Eine Seite möchte ein heruntergeladenes Programm installieren und starten.",
              fmt::format("Datei: {}\nGröße: {}\nAngefragt von: {}\n\nFahren Sie nur fort, wenn Sie dieser "
                          "Seite und dieser Datei vertrauen: Das Programm läuft mit Ihren Rechten.",
                          name, size, origin),
              "Abbrechen",
              "Installieren",
              false};
    case language::english:
      break;
  }
  return {"Install a downloaded program?",
          "A page asks to install and start a program it downloaded.",
          fmt::format("File: {}\nSize: {}\nAsked by: {}\n\nOnly go on if you trust this page and this file: "
                      "the program will run with your rights.",
                      name, size, origin),
          "Cancel",
          "Install",
          false};
}

}  // namespace velto
