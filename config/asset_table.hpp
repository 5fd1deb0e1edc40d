// The embedded page assets: each path maps to its file as one Brotli stream.
// Constant data: safe to read from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

struct asset_entry {
  std::string_view path;               // begins with "/", compared exactly
  std::span<const std::uint8_t> stream;  // one complete Brotli stream
  std::size_t decoded_size;
};

struct asset_table {
  std::span<const asset_entry> entries;
  const asset_entry* find(std::string_view path) const;
};

// What the entry hands to the context builder: the table plus the content-security hash lists,
// which stay unused while no content-security policy is configured.
struct asset_record {
  asset_table table;
  std::string global_csp_hash;
  std::map<std::string, std::vector<std::string>> page_csp_hashes;
};

// The table generated at build time from web/.
const asset_table& embedded_asset_table();
asset_record embedded_asset_record();

// The decoded bytes of `path`, or nothing when the table has no such path (or its stream is damaged).
std::optional<std::vector<std::uint8_t>> asset_lookup(const asset_table& table, std::string_view path);

}  // namespace velto
