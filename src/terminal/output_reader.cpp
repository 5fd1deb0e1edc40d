#include "src/terminal/output_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "src/common/lossy_utf8.hpp"
#include "src/common/os_error.hpp"

namespace velto::terminal {

std::string next_chunk(std::string& carry) {
  const std::size_t complete = complete_utf8_length(carry);
  std::string text = lossy_utf8(std::string_view(carry).substr(0, complete));
  carry.erase(0, complete);
  return text;
}

void read_output(const event_sink& events, std::uint32_t id, const unique_fd& reading, int stop) {
  // One read gives at most one event: output is never held back to wait for more.
  char buffer[16384];
  std::string carry;
  while (true) {
    // The master is non-blocking for the page's input, so the reader waits for output by poll.
    pollfd waits[2] = {{reading.get(), POLLIN, 0}, {stop, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Output still waiting is not read: the session it belongs to is gone.
    if (waits[1].revents != 0) break;
    ssize_t n = read(reading.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A pseudo-terminal reports the end of its output as EIO once no one holds the slave side.
    if (n <= 0) break;
    carry.append(buffer, static_cast<std::size_t>(n));
    events("pty-data", {{"data", next_chunk(carry)}, {"id", id}});
  }
  // Bytes of a character cut off by the end are never sent.
  events("pty-exit", {{"id", id}});
}

std::expected<output_reader, std::string> start_output_reader(event_sink events, std::uint32_t id,
                                                              unique_fd reading) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return failed(errno);
  unique_fd stop_read(ends[0]), stop_write(ends[1]);
  try {
    std::thread thread([events = std::move(events), id, reading = std::move(reading),
                        stop = std::move(stop_read)] { read_output(events, id, reading, stop.get()); });
    return output_reader(std::move(stop_write), std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code().value()));
  }
}

}  // namespace velto::terminal
