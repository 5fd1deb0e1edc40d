// Whatever name a page sends, a cleaned installer name is a bare file name of our own few characters:
// nothing that could climb out of the download folder or name a hidden file.
#include <cstdlib>
#include <string>

#include "src/dravik/records.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto name = velto::dravik::clean_installer_name(velto::fuzz::as_text(data, size));
  if (!name) {
    if (name.error() != "bad installer name" && name.error() != "unsupported installer kind") std::abort();
    return 0;
  }
  if (name->empty() || name->size() > 128 || name->front() == '.' || name->back() == '.') std::abort();
  for (char c : *name) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_';
    if (!allowed) std::abort();
  }
  const std::string lower = velto::dravik::ascii_lower(*name);
  if (!lower.ends_with(".exe") && !lower.ends_with(".msi") && !lower.ends_with(".appimage") &&
      !lower.ends_with(".deb"))
    std::abort();
  return 0;
}
