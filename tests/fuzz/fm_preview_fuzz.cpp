// A file's contents as the file manager's preview reads them, under a text name and a media name:
// the answer is a JSON value that dumps as strict UTF-8.
#include <cstdlib>

#include "src/file_manager/preview.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace fm = velto::file_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velto::fuzz::as_text(data, size);
  for (const char* name : {"file.txt", "file.png", "file"}) {
    const auto path = velto::fuzz::scratch_tree() / name;
    velto::fuzz::write_file(path, text);
    auto preview = fm::preview_file(path.string());
    if (!preview) std::abort();  // our own readable file
    (void)preview->dump();
  }
  return 0;
}
