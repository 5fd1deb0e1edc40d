// The rules that turn the readers' records into reply values. Pure: safe on any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "src/system_monitor/gpu_reader.hpp"
#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/service_reader.hpp"

namespace velto::system_monitor {

// A real, or null when it is not finite (a missing reading included).
nlohmann::json real_or_null(double value);

// The overall frequency when known, else the cores' mean in whole MHz, rounded down.
std::uint64_t cpu_mhz(std::uint64_t overall, const std::vector<processor>& cores);

// Bytes per second as an unsigned integer: fraction dropped, saturated, NaN as 0.
std::uint64_t rate_per_s(std::uint64_t bytes, double interval_s);

// Seconds from `before` to `now`, never below the 1 ms floor, so rates never divide by 0.
double interval_seconds(const timespec& before, const timespec& now);

// No device behind it, and not a tunnel, PPP or mobile-broadband link.
bool is_virtual(std::string_view name, bool has_device_link);

std::string disk_kind_text(disk_kind kind, int number);

nlohmann::json disk_json(const disk& d);
nlohmann::json network_json(const interface_counters& entry, bool is_virtual, double interval_s);
nlohmann::json sensor_json(const sensor& s);

// What every process record of one reply shares.
struct process_context {
  const account_map& accounts;
  float processor_count = 1;             // at least 1
  std::uint64_t boot_time = 0, now = 0;  // wall seconds
  std::uint64_t clock_ticks = 100, page_size = 4096;
};

std::string_view status_name(char state_letter);

// The short name, or the executable's file name when the kernel cut the short name at 15 bytes.
std::string display_name(std::string_view comm, const std::optional<std::string>& exe);

nlohmann::json process_json(const process_entry& e, const process_context& context);

nlohmann::json gpu_card_json(const gpu_card& card);
// {gpus, procs, t}: the cards in the sample's order, the shares by pid.
nlohmann::json gpu_sample_json(const gpu_sample& sample);
nlohmann::json gpu_shares_json(const gpu_shares& shares);

nlohmann::json service_json(const service_unit& unit);
nlohmann::json startup_entry_json(const startup_entry& entry);

// Each record of a list through `each`, in order, as one array.
template <class Record, class Each>
nlohmann::json json_list(const std::vector<Record>& records, Each&& each) {
  nlohmann::json list = nlohmann::json::array();
  for (const Record& r : records) list.push_back(each(r));
  return list;
}

}  // namespace velto::system_monitor
