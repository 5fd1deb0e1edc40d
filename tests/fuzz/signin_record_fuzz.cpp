// The keyring text of the shared record comes from any app that can write the user's keyring. Reading
// never fails loudly, and a record it accepts keeps its rules and reads back the same once written.
#include <cstdlib>

#include "shared-signin/src/record.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velto::signin;
  std::string_view text = velto::fuzz::as_text(data, size);
  (void)parse_shared_record(text);
  auto record = read_shared_record(text);
  if (!record) return 0;
  if (record->v != 1 || !is_user_id(record->user_id) || !is_refresh_token(record->refresh_token))
    std::abort();
  auto again = read_shared_record(shared_record_to_json(*record));
  if (!again || again->user_id != record->user_id || again->refresh_token != record->refresh_token ||
      again->updated_at != record->updated_at)
    std::abort();
  return 0;
}
