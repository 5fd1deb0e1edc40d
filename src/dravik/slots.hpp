// The two streamed-download slots: one for store installs, one for the shell's own update. Each sits
// behind its own lock; a lock left broken by a failed holder answers "state poisoned".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/state.hpp"

namespace velto::dravik {

struct download_slot {
  std::optional<std::string> path;  // the pending file
  std::uint64_t total = 0;          // expected size, 0 when unknown
  std::uint64_t received = 0;       // bytes appended so far
};

// Two types, not one: the state registry keeps one value per type.
struct dravik_download_slot {
  fw::guarded<download_slot> slot;
};
struct update_download_slot {
  fw::guarded<download_slot> slot;
};

inline constexpr const char* poisoned = "state poisoned";

}  // namespace velto::dravik
