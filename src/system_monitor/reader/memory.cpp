// proc_reader's memory and swap figures.
#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/reader/reader_parts.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

void proc_reader::refresh_memory() {
  auto text = read_file(proc_fd_.get(), "meminfo");
  memory_ = {};
  for (std::string_view rest = text.value_or(std::string_view()); !rest.empty();) {
    std::string_view line = next_line(rest);
    std::string_view key = next_field(line);
    std::uint64_t* into = key == "MemTotal:"       ? &memory_.total
                          : key == "MemAvailable:" ? &memory_.available
                          : key == "SwapTotal:"    ? &memory_.swap_total
                          : key == "SwapFree:"     ? &memory_.swap_free
                                                   : nullptr;
    if (into != nullptr) *into = saturating_mul(u64_field(line), 1024);  // kB
  }
}

}  // namespace velto::system_monitor
