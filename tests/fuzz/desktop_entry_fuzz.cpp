// A start-up entry as a file in HOME's autostart folder, read the way sysmon_startup reads it.
#include <cstdlib>

#include "src/system_monitor/records.hpp"
#include "src/system_monitor/service_reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace sm = velto::system_monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velto::fuzz::as_text(data, size);
  for (std::string_view key : {"Name", "Exec", "Hidden"}) (void)sm::desktop_entry_value(text, key);

  const auto& home = velto::fuzz::scratch_tree();
  velto::fuzz::write_file(home / ".config/autostart/entry.desktop", text);
  nlohmann::json entries = sm::json_list(
      sm::read_startup_entries(home.string(), (home / "no-system").string()), sm::startup_entry_json);
  if (entries.size() != 1) std::abort();
  (void)entries.dump();
  return 0;
}
