// Our reader of the graphics cards: nvidia-smi's two listings and the kernel's DRM cards under /sys, as
// plain records, no JSON. A probe takes long (nvidia-smi runs twice): the sampler calls it on its own
// thread. Safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::system_monitor {

// Where a probe looks: /sys under `root`, and the NVIDIA tool by name (found through PATH) or path.
struct gpu_probe {
  std::string root = "/";
  std::string nvidia_smi = "nvidia-smi";
};

// What only nvidia-smi tells of a card; a figure it does not give is 0.
struct nvidia_figures {
  double video_encode = 0, video_decode = 0;  // per cent
  std::string driver;
};

// Texts are UTF-8: the reader decodes them as it reads, since it trims and compares them.
struct gpu_card {
  std::string id, vendor, name;
  std::optional<double> util;                 // per cent of the 3D engine
  std::optional<double> ded_used, ded_total;  // bytes of the card's own memory
  std::optional<double> temp;                 // degrees Celsius
  std::optional<std::string> location;        // the bus address
  std::optional<nvidia_figures> nvidia;       // NVIDIA cards only
};

// The largest streaming-multiprocessor share (per cent) seen per pid, across all cards.
using gpu_shares = std::map<std::uint32_t, double>;

struct gpu_sample {
  std::vector<gpu_card> cards;  // nvidia-smi's first, in its order, then the DRM cards
  gpu_shares shares;
  std::uint64_t taken_at = 0;  // wall seconds
};

// One probe. Never fails; what cannot be read is left out or none.
gpu_sample collect_gpus(const gpu_probe& probe);

// The cards of nvidia-smi's CSV query and the per-pid shares of its process monitor.
std::vector<gpu_card> parse_nvidia_cards(std::string_view listing);
gpu_shares parse_nvidia_processes(std::string_view listing);

// AMD, Intel and other cards of /sys/class/drm under `root`; NVIDIA cards are left to nvidia-smi.
std::vector<gpu_card> read_drm_cards(const std::string& root);

// The text without surrounding white space as a decimal real; none when it is not one.
std::optional<double> parse_number(std::string_view text);

}  // namespace velto::system_monitor
