// A terminal's output arriving in reads of any size: every chunk sent is UTF-8 text, the bytes kept
// back are only the start of one character, and what was well-formed arrives unchanged in the end.
#include <cstdlib>

#include "src/common/lossy_utf8.hpp"
#include "src/terminal/output_reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte sets the size of the reads.
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 16;
  std::string_view output = velto::fuzz::as_text(data + 1, size - 1);
  std::string carry, sent;
  for (std::size_t at = 0; at < output.size(); at += step) {
    carry.append(output.substr(at, step));
    const std::string chunk = velto::terminal::next_chunk(carry);
    if (!velto::is_utf8(chunk) || carry.size() > 3) std::abort();
    sent += chunk;
  }
  if (velto::is_utf8(output) && (sent != output || !carry.empty())) std::abort();
  return 0;
}
