// The temperature sensors under /sys/class/hwmon.
#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "src/common/dir_handle.hpp"
#include "src/common/unique_fd.hpp"
#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/reader/reader_parts.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

std::optional<std::string> trimmed_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view line = trim_space(*text);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// Sorts "hwmon10" after "hwmon9".
std::optional<unsigned> hwmon_number(std::string_view name) {
  if (!name.starts_with("hwmon")) return std::nullopt;
  name.remove_prefix(5);
  return is_digits(name) ? number<unsigned>(name) : std::nullopt;
}

// N of "tempN_input" or "tempN_label".
std::optional<int> temp_number(std::string_view name) {
  if (!name.starts_with("temp")) return std::nullopt;
  name.remove_prefix(4);
  std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  std::string_view suffix = name.substr(underscore);
  if (suffix != "_input" && suffix != "_label") return std::nullopt;
  std::string_view digits = name.substr(0, underscore);
  return is_digits(digits) ? number<int>(digits) : std::nullopt;
}

}  // namespace

std::string sensor_label(std::string_view device_name, const std::optional<std::string>& label,
                         const std::optional<std::string>& model, int number) {
  std::string out(device_name);
  const std::string input = "temp" + std::to_string(number);
  if (label && model) return out + " " + *label + " " + *model + " " + input;
  if (label) return out + " " + *label;
  if (model) return out + " " + *model;
  return out + " " + input;
}

std::vector<sensor> proc_reader::read_sensors() {
  std::vector<sensor> sensors;
  dir_handle hwmon(unique_fd(open_dir(root_fd_.get(), "sys/class/hwmon")));
  if (!hwmon) return sensors;
  std::vector<std::pair<unsigned, std::string>> devices;
  while (const dirent* entry = hwmon.next())
    if (auto n = hwmon_number(entry->d_name)) devices.emplace_back(*n, entry->d_name);
  std::sort(devices.begin(), devices.end());

  for (const auto& [number_of_device, dir_name] : devices) {
    unique_fd dev(open_dir(hwmon.fd(), dir_name.c_str()));
    if (dev.get() < 0) continue;
    std::string name = trimmed_text(read_file(dev.get(), "name")).value_or("");
    std::optional<std::string> model = trimmed_text(read_file(dev.get(), "device/model"));
    std::set<int> inputs;
    {
      dir_handle files(unique_fd(open_dir(dev.get(), ".")));
      while (const dirent* entry = files ? files.next() : nullptr)
        if (auto n = temp_number(entry->d_name)) inputs.insert(*n);
    }
    for (int n : inputs) {
      const std::string stem = "temp" + std::to_string(n);
      auto millidegrees = [&](const char* suffix) -> std::optional<float> {
        auto text = read_file(dev.get(), (stem + suffix).c_str());
        auto value = text ? number<std::int64_t>(trim_space(*text)) : std::nullopt;
        if (!value) return std::nullopt;
        return static_cast<float>(*value) / 1000.0f;
      };
      sensor s;
      s.celsius = millidegrees("_input");
      s.critical = millidegrees("_crit");
      s.label = sensor_label(name, trimmed_text(read_file(dev.get(), (stem + "_label").c_str())), model, n);
      sensors.push_back(std::move(s));
    }
  }
  return sensors;
}

}  // namespace velto::system_monitor
