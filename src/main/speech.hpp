// The speech commands: pages speak text through the desktop's spd-say, looked up on a search path.
// Main thread only: the probe and the stopping spd-say are waited for there, and the speaking process is
// reaped through the default GLib main context.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/call.hpp"

namespace velto {

// What tts_available found the first time; set once and never cleared, so a speech program installed or
// removed later is not noticed during the run.
struct speech_cache {
  bool speech_probed = false;
  bool speech_available = false;
};

// The run's one cache, the one the dispatcher hands to tts_available.
extern speech_cache speech_availability;

// PATH as it is now, or the system's default search path when PATH is unset.
std::string current_search_path();

// "spd-say" when `which spd-say`, run on `search_path`, exits with status 0; none otherwise.
std::optional<std::string> speech_program(std::string_view search_path);

fw::reply tts_available(std::string_view search_path, speech_cache& cache);
// `rate` none means 1.0; `lang` none means no "-l" at all.
fw::reply tts_speak(std::string_view search_path, const std::string& text,
                    const std::optional<std::string>& lang, std::optional<double> rate);
fw::reply tts_stop(std::string_view search_path);

}  // namespace velto
