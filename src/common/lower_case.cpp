#include "src/common/lower_case.hpp"

#include <unicode/ucasemap.h>

#include <memory>

namespace velto {

namespace {

struct case_map_closer {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One map per thread: a UCaseMap may not be shared between threads while in use.
UCaseMap* root_case_map() {
  thread_local std::unique_ptr<UCaseMap, case_map_closer> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, case_map_closer>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

void lower_case_into(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return;
  }
  UCaseMap* map = root_case_map();
  if (map == nullptr) {  // ICU could not start: the text as it is beats no text
    out.assign(text);
    return;
  }
  // Lower-casing can grow a text (U+0130 takes three bytes), so size it from ICU's answer.
  out.resize(text.size() + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                          static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return;
  }
  out.assign(text);
}

std::string lower_case(std::string_view text) {
  std::string out;
  lower_case_into(text, out);
  return out;
}

}  // namespace velto
