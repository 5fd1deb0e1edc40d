// What the remote-desktop engine prints for "--velto-info": always an object marked installed, with
// an id only while its service runs.
#include <cstdlib>

#include "src/common/lossy_utf8.hpp"
#include "src/remote/engine.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = velto::lossy_utf8(velto::fuzz::as_text(data, size));
  nlohmann::json info = velto::remote::engine_info(output);
  if (!info.is_object() || info["installed"] != true) std::abort();
  if (info.value("service", nlohmann::json()) != true && !info["id"].is_null()) std::abort();
  (void)info.dump();
  return 0;
}
