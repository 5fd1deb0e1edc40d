// The default window icon: 32 by 32 pixels, 8-bit RGBA, rows top to bottom, no padding.
#pragma once

#include <cstdint>
#include <span>

namespace velto {

inline constexpr int window_icon_size = 32;
std::span<const std::uint8_t> window_icon_rgba();  // exactly 32 * 32 * 4 bytes

}  // namespace velto
