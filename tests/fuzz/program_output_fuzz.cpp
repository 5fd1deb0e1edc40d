// The parsers of program output (systemctl's unit listing, wmctrl's window list, nvidia-smi's
// queries) over text as run_capture hands it on: lossy UTF-8. Every reply must dump as strict UTF-8.
#include <cstdlib>

#include "src/common/lossy_utf8.hpp"
#include "src/system_monitor/records.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace sm = velto::system_monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = velto::lossy_utf8(velto::fuzz::as_text(data, size));
#if defined(VELTO_FUZZ_SYSTEMCTL)
  (void)sm::json_list(sm::parse_services(text), sm::service_json).dump();
#elif defined(VELTO_FUZZ_WMCTRL)
  nlohmann::json pids = sm::parse_window_pids(text);
  for (const auto& pid : pids)
    if (!pid.is_number_unsigned() || pid.get<std::uint64_t>() == 0) std::abort();
#elif defined(VELTO_FUZZ_NVIDIA_SMI)
  (void)sm::json_list(sm::parse_nvidia_cards(text), sm::gpu_card_json).dump();
  (void)sm::gpu_shares_json(sm::parse_nvidia_processes(text)).dump();
#else
#error "name the program whose output this target reads"
#endif
  return 0;
}
