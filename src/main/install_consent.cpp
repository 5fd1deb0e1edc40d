#include "src/main/install_consent.hpp"

#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/url.hpp"
#include "src/common/locale.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/main/window_title.hpp"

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

// Persian text writes its figures in Persian digits.
std::string persian_digits(std::string_view text) {
  static constexpr const char* digits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string out;
  for (char c : text) out += c >= '0' && c <= '9' ? digits[c - '0'] : std::string(1, c);
  return out;
}

// Who asks, as a user knows them: the application's own page by the application's name, any other page
// by its host; what does not parse as an address is shown as it came.
std::string asker(std::string_view origin, language in) {
  if (origin == fw::local_origin) {
    static constexpr const char* names[] = {english_title, "Systemmonitor", persian_title};
    return names[static_cast<int>(in)];
  }
  auto parsed = fw::parse_url(origin);
  if (parsed && !parsed->host.empty()) return parsed->host;
  return origin.empty() ? "?" : std::string(origin);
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
  const std::string origin = isolated(asker(question.origin, in), rtl);
  const bool package = question.system_package;
  switch (in) {
    case language::persian:
      return {
          "برنامهٔ دریافت‌شده نصب شود؟",
          package ? "صفحه‌ای می‌خواهد بسته‌ای را که دریافت کرده با دسترسی مدیر روی این رایانه نصب "
                    "کند."
                  : "صفحه‌ای می‌خواهد برنامه‌ای را که دریافت کرده نصب و اجرا "
                    "کند.",
          fmt::format(
              "پرونده: {}\nاندازه: {}\nدرخواست از: {}\n\nتنها اگر به این صفحه و این پرونده "
              "اعتماد دارید ادامه دهید: {}",
              name, persian_digits(size_text(question.size, in)), origin,
              package ? "بسته برای همهٔ کاربران این رایانه نصب می‌شود."
                      : "برنامه با دسترسی‌های شما اجرا می‌شود."),
          "انصراف",
          "نصب",
          true};
    case language::german:
      return {"Heruntergeladenes Programm installieren?",
              package ? "Eine Seite möchte ein heruntergeladenes Paket mit Administratorrechten auf diesem "
                        "Computer installieren."
                      : "Eine Seite möchte ein heruntergeladenes Programm installieren und starten.",
              fmt::format("Datei: {}\nGröße: {}\nAngefragt von: {}\n\nFahren Sie nur fort, wenn Sie dieser "
                          "Seite und dieser Datei vertrauen: {}",
                          name, size_text(question.size, in), origin,
                          package ? "Das Paket wird für alle Benutzer dieses Computers installiert."
                                  : "Das Programm läuft mit Ihren Rechten."),
              "Abbrechen",
              "Installieren",
              false};
    case language::english:
      break;
  }
  return {"Install a downloaded program?",
          package
              ? "A page asks to install a package it downloaded on this computer, with administrator rights."
              : "A page asks to install and start a program it downloaded.",
          fmt::format("File: {}\nSize: {}\nAsked by: {}\n\nOnly go on if you trust this page and this file: "
                      "{}",
                      name, size_text(question.size, in), origin,
                      package ? "the package will be installed for every user of this computer."
                              : "the program will run with your rights."),
          "Cancel",
          "Install",
          false};
}

}  // namespace velto
