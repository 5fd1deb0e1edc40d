// The text of a failed system call as the page receives it. Safe on any thread.
#pragma once

#include <expected>
#include <string>

namespace velto {

// "<message> (os error N)", the message always in the C locale's words, whatever locale GTK has set.
std::string os_error_text(int error_number);

// The same text as the error of an expected result.
inline std::unexpected<std::string> failed(int error_number) {
  return std::unexpected(os_error_text(error_number));
}

}  // namespace velto
