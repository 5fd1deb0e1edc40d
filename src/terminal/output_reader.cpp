#include "src/terminal/output_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"

namespace velto::terminal {

std::string next_chunk(std::string& carry) {
  const std::size_t complete = complete_utf8_length(carry);
  std::string text = lossy_utf8(std::string_view(carry).substr(0, complete));
  carry.erase(0, complete);
  return text;
}

void read_output(const event_sink& events, std::uint32_t id, const unique_fd& reading) {
  // One read gives at most one event: output is never held back to wait for more.
  char buffer[16384];
  std::string carry;
  while (true) {
    ssize_t n = read(reading.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The master is non-blocking for the page's input, so nothing to read yet means waiting here.
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{reading.get(), POLLIN, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
      break;
    }
    // A pseudo-terminal reports the end of its output as EIO once no one holds the slave side.
    if (n <= 0) break;
    carry.append(buffer, static_cast<std::size_t>(n));
    events("pty-data", {{"data", next_chunk(carry)}, {"id", id}});
  }
  // Bytes of a character cut off by the end are never sent.
  events("pty-exit", {{"id", id}});
}

std::expected<void, std::string> start_output_reader(event_sink events, std::uint32_t id, unique_fd reading) {
  try {
    std::thread([events = std::move(events), id, reading = std::move(reading)] {
      read_output(events, id, reading);
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code().value()));
  }
  return {};
}

}  // namespace velto::terminal
