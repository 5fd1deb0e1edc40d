// The text of a failed system call as the page receives it. Safe on any thread.
#pragma once

#include <string>

namespace velto {

// "<message> (os error N)", the message always in the C locale's words, whatever locale GTK has set.
std::string os_error_text(int error_number);

}  // namespace velto
