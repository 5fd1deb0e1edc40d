#include "src/common/lower_case.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(lower_case, full_mapping_in_the_root_locale) {
  struct row {
    const char *in, *out;
  };
  const row rows[] = {
      {"", ""},
      {"Makefile.GZ", "makefile.gz"},
      {"ΣΟΦΟΣ", "σοφος"},  // final sigma at the end, medial inside
      {"ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},
      {"ΣΟΦΟΣ.TXT", "σοφοσ.txt"},        // a dot is skipped over: a letter follows, so not final
      {"İstanbul", "i\xCC\x87stanbul"},  // full mapping: one letter becomes two
      {"ÄÖÜ", "äöü"},
      {"Ⅻ", "ⅻ"},
      {"I", "i"},  // not the Turkish dotless i, whatever the locale
  };
  for (const char* locale : {"C", "tr_TR.UTF-8"}) {
    std::setlocale(LC_ALL, locale);
    for (const row& r : rows) EXPECT_EQ(velto::lower_case(r.in), r.out) << r.in << " in " << locale;
  }
  std::setlocale(LC_ALL, "C");
}

TEST(lower_case, the_buffer_is_replaced_not_appended_to) {
  std::string out = "leftover text that is longer";
  velto::lower_case_into("AB", out);
  EXPECT_EQ(out, "ab");
  velto::lower_case_into("ÉCOLE", out);
  EXPECT_EQ(out, "école");
}

}  // namespace
