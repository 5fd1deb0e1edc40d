// The system monitor's one state, registered by setup in a build bound to the System Monitor panel.
// Created on the main thread; afterwards only touched under its lock.
#pragma once

#include <time.h>

#include "framework/state.hpp"
#include "src/system_monitor/proc_reader.hpp"

namespace velto::system_monitor {

struct monitor_record {
  proc_reader system;
  interface_table networks;   // the interfaces present at creation, for the whole run
  disk_list disks;            // the file systems mounted at creation, for the whole run
  timespec last_sample_at{};  // monotonic
};

// One lock around the record. A holder that failed leaves it broken: the commands then answer "busy".
struct monitor_state {
  fw::guarded<monitor_record> record;
};

// Samples processors, memory and processes twice (so the first usages cover a real interval), then
// takes the interface table, the disk list and the time of creation.
monitor_state make_monitor_state(reader_config config = {});

}  // namespace velto::system_monitor
