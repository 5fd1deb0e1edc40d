// The sign-out marker is a file any app of the user may write. A value read from it is one that its
// own decimal text gives back.
#include <cstdlib>
#include <string>

#include "shared-signin/src/signin_dir.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t value = velto::signin::parse_signed_out_at(velto::fuzz::as_text(data, size));
  if (velto::signin::parse_signed_out_at(std::to_string(value)) != value) std::abort();
  return 0;
}
