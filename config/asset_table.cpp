#include "config/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace velto {

namespace {

struct brotli_decoder_deleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

const asset_entry* asset_table::find(std::string_view path) const {
  auto it = std::ranges::find(entries, path, &asset_entry::path);
  return it == entries.end() ? nullptr : &*it;
}

std::optional<std::vector<std::uint8_t>> asset_lookup(const asset_table& table, std::string_view path) {
  const asset_entry* entry = table.find(path);
  if (!entry) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, brotli_decoder_deleter> s{
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!s) return std::nullopt;
  // One spare byte: a stream that runs longer than its recorded size fills it and is refused. It also
  // keeps the output pointer valid for an empty file.
  std::vector<std::uint8_t> out(entry->decoded_size + 1);
  std::size_t avail_in = entry->stream.size();
  const std::uint8_t* next_in = entry->stream.data();
  std::size_t avail_out = out.size();
  std::uint8_t* next_out = out.data();
  BrotliDecoderResult r =
      BrotliDecoderDecompressStream(s.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  // Complete means: the stream ended, no input is left over, and exactly the recorded size came out.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || avail_out != 1) return std::nullopt;
  out.pop_back();
  return out;
}

}  // namespace velto
