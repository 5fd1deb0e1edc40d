// The graphics-card reader: nvidia-smi's listings and the DRM cards.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <system_error>

#include "src/common/dir_handle.hpp"
#include "src/common/lossy_utf8.hpp"
#include "src/common/spawn.hpp"
#include "src/common/unique_fd.hpp"
#include "src/system_monitor/gpu_reader.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

namespace {

// Builds one sample of the graphics cards and their per-process use. collect_gpus runs the NVIDIA
// program for its cards, runs it again for the shares only when there were cards, then appends the
// cards under /sys/class/drm and stamps the time. The parsers drop lines with too few fields, and
// a number that cannot be read becomes zero or stays empty, depending on the field. Nothing is
// kept between calls.
constexpr double mebibyte = 1048576;

// Cuts at each comma, so "a, ,b" gives "a", "" and "b", and an empty line gives one empty field.
// The fields are views into `line`, whose text must outlive them.
std::vector<std::string_view> split_at_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(trim_unicode_space(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// Covers both a field the line does not have and one that is no number, such as "[N/A]".
double field_or_zero(const std::vector<std::string_view>& fields, std::size_t index) {
  return index < fields.size() ? parse_number(fields[index]).value_or(0) : 0;
}

// Needs at least eight fields, since 0 to 7 are indexed unchecked; parse_nvidia_cards sees to
// that. Memory comes in mebibytes and is stored in bytes: "512" becomes 536870912. The temperature
// alone stays empty when it is no number.
gpu_card nvidia_card(const std::vector<std::string_view>& f) {
  return gpu_card{
      .id = "nv" + std::string(f[0]),
      .vendor = "nvidia",
      .name = std::string(f[1]),
      .util = field_or_zero(f, 2),
      .ded_used = parse_number(f[3]).value_or(0) * mebibyte,
      .ded_total = parse_number(f[4]).value_or(0) * mebibyte,
      .temp = parse_number(f[5]),
      .location = std::string(f[7]),
      .nvidia = nvidia_figures{field_or_zero(f, 8), field_or_zero(f, 9), std::string(f[6])},
  };
}

// The order of the queried names fixes the indexes used in nvidia_card, so change both together.
// Without noheader the heading would pass as a card, and without nounits a value such as "35 %"
// would fail to parse.
std::vector<gpu_card> nvidia_cards(const std::string& program) {
  return parse_nvidia_cards(run_capture(
      program,
      {"--query-gpu=index,name,utilization.gpu,memory.used,memory.total,temperature.gpu,driver_version,"
       "pci.bus_id,utilization.encoder,utilization.decoder",
       "--format=csv,noheader,nounits"}));
}

// "-c 1" ends the monitor after one sample; otherwise it would go on printing and the capture
// would not finish.
gpu_shares nvidia_processes(const std::string& program) {
  return parse_nvidia_processes(run_capture(program, {"pmon", "-c", "1", "-s", "u"}));
}

std::optional<std::string> read_text(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  const unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  std::vector<char> buffer(4096);
  const auto used = read_to_end(file.get(), buffer);
  if (!used) return std::nullopt;
  return std::string(buffer.data(), *used);
}

std::optional<double> number_file(const std::string& path) {
  const auto text = read_text(path);
  return text ? parse_number(lossy_utf8(*text)) : std::nullopt;
}

std::optional<std::string> first_entry(const std::string& folder) {
  dir_handle listing(folder);
  if (!listing) return std::nullopt;
  if (const dirent* entry = listing.next()) return std::string(entry->d_name);
  return std::nullopt;
}

// The entry's name under hwmon, such as hwmon3, varies between machines, so it is taken from the
// listing. The file holds thousandths of a degree: "45000" gives 45.
std::optional<double> card_temperature(const std::string& device) {
  const auto sensor = first_entry(device + "/hwmon");
  if (!sensor) return std::nullopt;
  const auto millidegrees = number_file(device + "/hwmon/" + *sensor + "/temp1_input");
  return millidegrees ? std::optional<double>(*millidegrees / 1000) : std::nullopt;
}

// A link to "../../../0000:03:00.0" gives "0000:03:00.0". readlink writes no closing zero byte, so
// the length comes from its result.
std::optional<std::string> link_name(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  if (n < 0) return std::nullopt;
  const std::string_view path(target, static_cast<std::size_t>(n));
  return lossy_utf8(path.substr(path.rfind('/') + 1));  // npos + 1 is 0: the whole text
}

std::string_view card_name(std::string_view vendor) {
  if (vendor == "0x1002") return "AMD Radeon";
  if (vendor == "0x8086") return "Intel Graphics";
  return "GPU";
}

// A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
// time; it becomes 0 instead.
std::uint64_t epoch_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count()));
}

}  // namespace

std::vector<gpu_card> parse_nvidia_cards(std::string_view listing) {
  std::vector<gpu_card> cards;
  for_each_line(listing, [&](std::string_view line) {
    const std::vector<std::string_view> fields = split_at_commas(line);
    // Eight is what nvidia_card indexes unchecked; the encoder and decoder figures after them may
    // be missing. Blank lines fall out here too.
    if (fields.size() >= 8) cards.push_back(nvidia_card(fields));
  });
  return cards;
}

gpu_shares parse_nvidia_processes(std::string_view listing) {
  gpu_shares largest;
  for_each_line(listing, [&](std::string_view line) {
    if (line.starts_with('#')) return;
    const std::vector<std::string_view> w = unicode_words(line);
    if (w.size() < 4) return;
    const auto pid = parse_u32(w[1]);
    const auto share = parse_number(w[3]);  // "-" for an idle process
    if (!pid || !share) return;
    // A process may have several lines, one per card for instance. The largest share wins, not the
    // sum: 20 and 35 give 35.
    double& kept = largest[*pid];  // 0 when new
    kept = std::max(kept, *share);
  });
  return largest;
}

std::vector<gpu_card> read_drm_cards(const std::string& root) {
  std::vector<gpu_card> cards;
  // A root of "/" is dropped so that the path does not begin with two slashes.
  const std::string drm = (root == "/" ? std::string() : root) + "/sys/class/drm";
  dir_handle listing(drm);
  if (!listing) return cards;
  while (const dirent* entry = listing.next()) {
    std::string name = lossy_utf8(entry->d_name);
    // card0-HDMI-A-1 and the like are connectors; renderD128 is a render node of a card listed anyway.
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    // The path uses the raw entry name, since the lossy text in `name` may no longer match the
    // file.
    const std::string device = drm + "/" + entry->d_name + "/device";
    const auto vendor_text = read_text(device + "/vendor");
    std::string vendor(trim_unicode_space(vendor_text ? lossy_utf8(*vendor_text) : std::string()));
    // collect_gpus appends this list to nvidia-smi's, so a card in both would show twice.
    if (vendor == "0x10de") continue;
    // Chosen before `vendor` is moved from below. The view points at a string literal, so it
    // outlives the move. A card whose vendor cannot be read is still listed, as "GPU".
    const std::string_view shown_name = card_name(vendor);
    cards.push_back(gpu_card{.id = std::move(name),
                             .vendor = std::move(vendor),
                             .name = std::string(shown_name),
                             .util = number_file(device + "/gpu_busy_percent"),
                             .ded_used = number_file(device + "/mem_info_vram_used"),
                             .ded_total = number_file(device + "/mem_info_vram_total"),
                             .temp = card_temperature(device),
                             .location = link_name(device),
                             .nvidia = std::nullopt});
  }
  return cards;
}

// "+5" loses its sign and gives 5, but "+-5" keeps it and fails; stripped, it would pass as -5.
std::optional<double> parse_number(std::string_view text) {
  text = trim_unicode_space(text);
  // from_chars takes no "+" sign, which a decimal number may carry.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "35 %" stops after 35 and gives none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

gpu_sample collect_gpus(const gpu_probe& probe) {
  gpu_sample sample;
  sample.cards = nvidia_cards(probe.nvidia_smi);
  if (!sample.cards.empty()) sample.shares = nvidia_processes(probe.nvidia_smi);
  for (gpu_card& card : read_drm_cards(probe.root)) sample.cards.push_back(std::move(card));
  // Taken after the probes, so it marks the end of the sample, not its start.
  sample.taken_at = epoch_seconds();
  return sample;
}

}  // namespace velto::system_monitor
