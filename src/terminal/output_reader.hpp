// Each session's output reader: a thread that turns the pseudo-terminal's output into "pty-data"
// events and sends one "pty-exit" when it ends. It takes no lock and touches no table.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "src/common/unique_fd.hpp"

namespace velto::terminal {

// Hands an event to every window's pages, from any thread; false when it could not (the app is gone).
using event_sink = std::function<bool(std::string event, nlohmann::json payload)>;

// The text to send for what has been read so far, `carry` holding that and keeping afterwards only
// the first bytes of a character whose rest has not come yet. Pure.
std::string next_chunk(std::string& carry);

// The reader's whole life, on the calling thread: reads until the output ends or fails, or until
// `stop` becomes readable or hung up (-1: never).
void read_output(const event_sink& events, std::uint32_t id, const unique_fd& reading, int stop);

// A started reader, owned by its session. The output may never end by itself (a program the shell
// started can hold the terminal for ever), so letting this go wakes the thread and waits for it: once
// it is gone, the thread has sent its "pty-exit" and closed its descriptors.
class output_reader {
 public:
  output_reader() = default;
  output_reader(unique_fd stop, std::thread thread) : stop_(std::move(stop)), thread_(std::move(thread)) {}
  output_reader(output_reader&&) noexcept = default;
  output_reader& operator=(output_reader&& other) noexcept {
    if (this != &other) {
      end();
      stop_ = std::move(other.stop_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~output_reader() { end(); }

 private:
  void end() {
    stop_.reset();
    if (thread_.joinable()) thread_.join();
  }

  unique_fd stop_;  // the write end of the thread's stop pipe: closing it wakes the thread
  std::thread thread_;
};

// Starts read_output on a thread of its own; the error is "<message> (os error N)".
std::expected<output_reader, std::string> start_output_reader(event_sink events, std::uint32_t id,
                                                              unique_fd reading);

}  // namespace velto::terminal
