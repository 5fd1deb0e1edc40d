// Each session's output reader: a detached thread that turns the pseudo-terminal's output into
// "pty-data" events and sends one "pty-exit" when it ends. It takes no lock and touches no table.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "src/common/unique_fd.hpp"

namespace velto::terminal {

// Hands an event to every window's pages, from any thread; false when it could not (the app is gone).
using event_sink = std::function<bool(std::string event, nlohmann::json payload)>;

// The text to send for what has been read so far, `carry` holding that and keeping afterwards only
// the first bytes of a character whose rest has not come yet. Pure.
std::string next_chunk(std::string& carry);

// The reader's whole life, on the calling thread: reads until the output ends or fails.
void read_output(const event_sink& events, std::uint32_t id, const unique_fd& reading);

// Starts read_output on a thread of its own that nobody joins; the error is "<message> (os error N)".
std::expected<void, std::string> start_output_reader(event_sink events, std::uint32_t id, unique_fd reading);

}  // namespace velto::terminal
