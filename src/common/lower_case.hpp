// Unicode lower-casing independent of the process locale (GTK calls setlocale, and a Turkish locale
// would change "I"): the root locale's full mapping, final sigma included. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// `text` must be UTF-8 (pass names through lossy_utf8 first); ASCII text takes a fast path with the
// same result.
std::string lower_case(std::string_view text);

// The same into a buffer the caller reuses, for loops over many names.
void lower_case_into(std::string_view text, std::string& out);

}  // namespace velto
