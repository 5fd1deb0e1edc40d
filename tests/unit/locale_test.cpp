#include "src/common/locale.hpp"

#include <gtest/gtest.h>

namespace {

TEST(is_persian_locale, language_part_rule) {
  struct {
    const char* text;
    bool persian;
  } cases[] = {
      {"fa", true},     {"PRS", true},  {"pEs_AF", true},         {"per.UTF-8", true},
      {"fa-IR", true},  {"fa@x", true}, {"\u0085fa\u205F", true}, {"\vfa\v", true},
      {"fa.x_y", true}, {"", false},    {" \u3000 ", false},      {"f", false},
      {"fars", false},  {"_fa", false}, {"fa IR", false},         {"\u200Bfa", false},
      {"en_US", false},
  };
  for (const auto& c : cases) EXPECT_EQ(velto::is_persian_locale(c.text), c.persian) << c.text;
}
}  // namespace
