// What the page shows of one file in place: text, media as base64, or a kind word. Main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velto::file_manager {

inline constexpr std::uint64_t media_cap = 12'582'912;  // 12 MiB: the page holds the file and its base64
inline constexpr std::size_t text_cap = 262'144;
inline constexpr std::size_t zero_window = 8'000;

// The MIME type of a media extension (lower-cased), or none.
std::optional<std::string_view> media_type(std::string_view lower_extension);

// {kind, ...}; the os error text when the status, the open or the read fails.
std::expected<nlohmann::json, std::string> preview_file(std::string_view path);

}  // namespace velto::file_manager
