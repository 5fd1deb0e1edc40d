#include "src/system_monitor/state.hpp"

#include <utility>

namespace velto::system_monitor {

monitor_state make_monitor_state(reader_config config) {
  proc_reader system(std::move(config));
  system.refresh_all();
  system.refresh_all();
  interface_table networks = system.read_interfaces();
  disk_list disks = system.read_disks();
  timespec now = system.monotonic_now();
  return monitor_state{fw::guarded<monitor_record>(
      monitor_record{std::move(system), std::move(networks), std::move(disks), now})};
}

}  // namespace velto::system_monitor
