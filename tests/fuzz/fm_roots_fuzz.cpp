// The two texts the file manager's places and drives come from: the kernel's mounts table and the
// user-directories file in HOME (read as UTF-8, so the fuzzed text goes in only when it is UTF-8).
#include <cstdlib>

#include "src/common/lossy_utf8.hpp"
#include "src/file_manager/places.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace fm = velto::file_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = velto::fuzz::as_text(data, size);
#ifdef VELTO_FUZZ_MOUNTS
  if (fm::decode_mount_point(text).size() > text.size()) std::abort();
  nlohmann::json drives = fm::roots_from("", "", text)["drives"];
  if (drives.empty() || drives[0]["path"] != "/") std::abort();
  for (const auto& d : drives) {
    const std::string path = d["path"];
    if (path != "/" && !path.starts_with("/media/") && !path.starts_with("/mnt/") &&
        !path.starts_with("/run/media/"))
      std::abort();
  }
  (void)drives.dump();
#else
  const std::string home = velto::fuzz::scratch_tree().string();
  const std::string user_dirs = velto::is_utf8(text) ? std::string(text) : "";
  nlohmann::json places = fm::roots_from(home, user_dirs, "")["places"];
  if (places.empty() || places.size() > 7 || places[0]["path"] != home) std::abort();
  (void)places.dump();
#endif
  return 0;
}
