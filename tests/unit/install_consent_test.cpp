#include "src/main/install_consent.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/main/window_title.hpp"
#include "tests/support/environment_guard.hpp"

namespace {

const velto::dravik::install_question question{"Velto-Notes-1.2.AppImage", 12'345'678, "https://velto.test",
                                               "main"};

// The language follows the locale as the window title reads it, with German beside the title's two.
TEST(install_consent_texts, follow_the_locale_as_the_title_does) {
  velto::test::environment_guard saved({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
  struct row {
    const char* language;  // LANGUAGE, or null for unset
    const char* lang;
    const char* accept;
    const char* size;
    bool right_to_left;
  };
  const row rows[] = {
      {nullptr, "fa_IR.UTF-8", "نصب", "۱۲٫۳ مگابایت", true},
      {nullptr, "de_DE.UTF-8", "Installieren", "12,3 MB", false},
      {nullptr, "DE", "Installieren", "12,3 MB", false},
      {nullptr, "en_GB.UTF-8", "Install", "12.3 MB", false},
      {nullptr, "fr_FR.UTF-8", "Install", "12.3 MB", false},
      {"de:fa", "fa_IR.UTF-8", "Installieren", "12,3 MB", false},
      {"fa", "C.UTF-8", "Install", "12.3 MB", false},  // the C locale wins, as for the title
      {"desktop", "de_DE", "Install", "12.3 MB", false},
  };
  for (const row& r : rows) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    if (r.language) setenv("LANGUAGE", r.language, 1);
    setenv("LANG", r.lang, 1);
    const velto::consent_texts texts = velto::install_consent_texts(velto::text_locale(), question);
    EXPECT_EQ(texts.accept, r.accept) << r.lang;
    EXPECT_EQ(texts.right_to_left, r.right_to_left) << r.lang;
    EXPECT_EQ(texts.right_to_left, velto::window_title_for_locale() == velto::persian_title) << r.lang;
    // What the user judges by: the file, its size and who asks, in every language.
    for (const char* part : {"Velto-Notes-1.2.AppImage", "velto.test", r.size})
      EXPECT_NE(texts.detail.find(part), std::string::npos) << r.lang << ": " << part;
    EXPECT_EQ(texts.detail.find("https:"), std::string::npos) << r.lang;
  }
}

TEST(install_consent_texts, sizes_and_names_as_shown) {
  struct row {
    std::uint64_t size;
    const char* shown;
  };
  for (const row& r :
       {row{0, "0 bytes"}, row{999, "999 bytes"}, row{1000, "1.0 KB"}, row{4'500'000'000, "4.5 GB"}})
    EXPECT_NE(velto::install_consent_texts("en", {"a.deb", r.size, "o", "main"}).detail.find(r.shown),
              std::string::npos)
        << r.shown;
  // Left-to-right names stay whole inside the Persian text; a name that is not UTF-8 is shown lossily.
  auto persian = velto::install_consent_texts("fa", {"a.deb", 1, "https://x\xff.test", "main"});
  EXPECT_NE(persian.detail.find("\u2066a.deb\u2069"), std::string::npos);
  EXPECT_NE(persian.detail.find("\u2066https://x\uFFFD.test\u2069"), std::string::npos);
  EXPECT_NE(
      velto::install_consent_texts("fa", {"a.deb", 1'234'567'890, "", "main"}).detail.find("۱٫۲ گیگابایت"),
      std::string::npos);
}

// Who asks, as the user knows them: this application by its name in the dialog's language, another page
// by its host alone.
TEST(install_consent_texts, name_the_asking_page_as_a_user_knows_it) {
  struct row {
    const char* locale;
    const char* origin;
    const char* shown;
  };
  const row rows[] = {
      {"en", "vlapp://localhost", "Asked by: System Monitor\n"},
      {"de", "vlapp://localhost", "Angefragt von: Systemmonitor\n"},
      {"fa", "vlapp://localhost", "درخواست از: \u2066پایشگرِ سامانه\u2069\n"},
      {"en", "https://velto.test:8443", "Asked by: velto.test\n"},
      {"en", "https://app.velto.test", "Asked by: app.velto.test\n"},
      {"en", "", "Asked by: ?\n"},
      {"en", "null", "Asked by: null\n"},
  };
  for (const row& r : rows) {
    auto texts = velto::install_consent_texts(r.locale, {"a.AppImage", 1, r.origin, "main"});
    EXPECT_NE(texts.detail.find(r.shown), std::string::npos)
        << r.locale << " " << r.origin << ": " << texts.detail;
  }
}

// A Debian package is installed for the whole computer: the question says so, a program's does not.
TEST(install_consent_texts, a_package_is_named_as_one_for_the_whole_computer) {
  for (const char* locale : {"en", "de", "fa"}) {
    auto program = velto::install_consent_texts(locale, {"a.AppImage", 1, "vlapp://localhost", "main"});
    auto package = velto::install_consent_texts(locale, {"a.deb", 1, "vlapp://localhost", "main", true});
    EXPECT_NE(program.message, package.message) << locale;
    EXPECT_NE(program.detail, package.detail) << locale;
    EXPECT_EQ(program.accept, package.accept) << locale;
  }
}

}  // namespace
