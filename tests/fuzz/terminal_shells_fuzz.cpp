// The shells file as the terminal's shell list reads it: a list of existing paths, each once.
#include <cstdlib>
#include <set>

#include "src/terminal/shells.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = velto::fuzz::scratch_tree() / "shells";
  velto::fuzz::write_file(file, velto::fuzz::as_text(data, size));
  nlohmann::json shells = velto::terminal::list_shells(file.string())["shells"];
  std::set<std::string> seen;
  for (const auto& shell : shells)
    if (!seen.insert(shell["path"].get<std::string>()).second) std::abort();
  (void)shells.dump();
  return 0;
}
