#include "src/main/window_title.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tests/support/environment_guard.hpp"

namespace {

// Clears the locale variables for each case and puts them back afterwards.
class window_title_test : public ::testing::Test {
 private:
  velto::test::environment_guard saved_{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
};

struct env_case {
  const char* what;
  std::optional<const char*> language, lc_all, lc_messages, lang;
  bool persian;
};

void set_or_unset(const char* name, std::optional<const char*> value) {
  if (value)
    setenv(name, *value, 1);
  else
    unsetenv(name);
}

TEST_F(window_title_test, chooses_title_from_environment) {
  const auto none = std::nullopt;
  const env_case cases[] = {
      {"nothing set", none, none, none, none, false},
      {"LANG fa_IR.UTF-8", none, none, none, "fa_IR.UTF-8", true},
      {"LANG FA-ir", none, none, none, "FA-ir", true},
      {"LANG Fa@modifier", none, none, none, "Fa@latin", true},
      {"LANG fas", none, none, none, "fas", true},
      {"LANG per", none, none, none, "per", true},
      {"LANG pes", none, none, none, "pes", true},
      {"LANG prs", none, none, none, "prs", true},
      {"LANG farsi", none, none, none, "farsi", false},
      {"LANG f", none, none, none, "f", false},
      {"blank is no separator", none, none, none, "fa IR", false},
      {"LANG wrapped in Unicode spaces", none, none, none, "\u3000\u00A0fa_IR\u2029\t", true},
      {"blank LC_ALL is passed over", none, " ", none, "fa_IR", true},
      {"first non-empty locale decides", none, "de_DE.UTF-8", none, "fa_IR", false},
      {"LC_MESSAGES before LANG", none, none, "fa_IR", "en_US", true},
      {"C.UTF-8 ignores LANGUAGE", "fa", none, none, "C.UTF-8", false},
      {"POSIX ignores LANGUAGE", "fa", none, none, "POSIX", false},
      {"trimmed C ignores LANGUAGE", "fa", " C ", none, none, false},
      {"C is case-sensitive", none, none, none, "c.fa", false},
      {"lower-case c. is a locale", "fa", none, none, "c.UTF-8", true},
      {"LANGUAGE alone is not enough", "fa", none, none, none, false},
      {"LANGUAGE fa:en", "fa:en", none, none, "en_US.UTF-8", true},
      {"LANGUAGE en:fa", "en:fa", none, none, "en_US.UTF-8", false},
      {"empty LANGUAGE entries skipped", "::fa", none, none, "en_US.UTF-8", true},
      {"blank LANGUAGE entries skipped", " : \u2003 :fa_IR", none, none, "en_US.UTF-8", true},
      {"LANGUAGE only a colon", ":", none, none, "fa_IR", true},
      {"LANGUAGE only blanks", "  ", none, none, "fa_IR", true},
      {"LANGUAGE empty", "", none, none, "fa_IR", true},
      {"invalid UTF-8 LC_ALL is absent", none, "de_DE\xff", none, "fa_IR", true},
      {"invalid UTF-8 LANGUAGE is absent", "en\xc3", none, none, "fa_IR", true},
      {"invalid UTF-8 LANG is absent", none, none, none, "fa\xff", false},
  };
  for (const env_case& c : cases) {
    set_or_unset("LANGUAGE", c.language);
    set_or_unset("LC_ALL", c.lc_all);
    set_or_unset("LC_MESSAGES", c.lc_messages);
    set_or_unset("LANG", c.lang);
    EXPECT_EQ(velto::window_title_for_locale(), c.persian ? velto::persian_title : velto::english_title)
        << c.what;
  }
}

TEST(window_title, titles_are_exact) {
  EXPECT_EQ(std::string(velto::english_title), "System Monitor");
  const std::string persian = velto::persian_title;
  EXPECT_EQ(persian.size(), 27u);
  EXPECT_EQ(persian, "\u067E\u0627\u06CC\u0634\u06AF\u0631\u0650\u0020\u0633\u0627\u0645\u0627\u0646\u0647");
}

}  // namespace
