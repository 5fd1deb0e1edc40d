// The channel's body reader: any bytes give an error text or a body, and a parsed body is within the
// nesting limit, so copying and dumping it cannot exhaust the stack.
#include <cstdlib>

#include "framework/body.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte says how the body was sent.
  const bool octet = size > 0 && (data[0] & 1);
  fw::raw_bytes bytes(data + (size > 0), data + size);
  auto body = fw::decode_body("fw.event.emit", octet, std::move(bytes));
  if (!body || !std::holds_alternative<nlohmann::json>(*body)) return 0;
  const auto& value = std::get<nlohmann::json>(*body);
  std::string wire = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (fw::json_depth(wire, fw::max_body_depth) > fw::max_body_depth) std::abort();
  nlohmann::json copy = value;
  if (copy != value) std::abort();
  return 0;
}
