// The lossy decoder always gives well-formed UTF-8, and leaves well-formed input as it was.
#include <cstdlib>

#include "src/common/lossy_utf8.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = velto::fuzz::as_text(data, size);
  std::string decoded = velto::lossy_utf8(bytes);
  if (!velto::is_utf8(decoded)) std::abort();
  if (velto::is_utf8(bytes) && decoded != bytes) std::abort();
  return 0;
}
