// The texts of the question the shell asks before it starts or installs a program a page downloaded.
// Pure: any thread.
#pragma once

#include <string>
#include <string_view>

#include "src/dravik/commands.hpp"

namespace velto {

struct consent_texts {
  std::string title;
  std::string message;  // what is asked
  std::string detail;   // the file, its size and who asks
  std::string cancel;
  std::string accept;
  bool right_to_left = false;
};

// In Persian, German or English by the locale text (as text_locale gives it); English for any other.
consent_texts install_consent_texts(std::string_view locale, const dravik::install_question& question);

}  // namespace velto
