// Writes and copies that go on through short writes and interrupted calls. Safe on any thread.
#pragma once

#include <string_view>

namespace velto {

// Writes every byte; 0, or the error number that stopped it.
int write_all(int fd, std::string_view bytes);

// Reads `from` to its end and writes all of it to `to`; 0, or the error number that stopped it.
int copy_all(int from, int to);

}  // namespace velto
