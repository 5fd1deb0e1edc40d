// A comma-decimal locale (de_DE.UTF-8) built by the test itself into a folder of its own and
// reached through LOCPATH, so no root and no installed locale are needed. Restores "C" when done.
#pragma once

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace test_locale {

class comma_locale {
 public:
  // Check `active()` before relying on it; the reason is reported as a test failure.
  explicit comma_locale(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string made = (folder / "de_DE.UTF-8").string();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "localedef and the de_DE source (Debian package locales) are needed";
      return;
    }
    setenv("LOCPATH", folder.c_str(), 1);
    active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (!active_) ADD_FAILURE() << "the locale built under " << folder << " could not be set";
  }
  ~comma_locale() {
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  comma_locale(const comma_locale&) = delete;
  comma_locale& operator=(const comma_locale&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace test_locale
