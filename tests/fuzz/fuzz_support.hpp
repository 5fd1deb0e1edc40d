// What the fuzz targets share: the input as text, and a private copy of a fixture tree for the
// readers that take a root folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velto::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder of our own under TMPDIR, removed at exit; `fixture` (under tests/fixtures) is copied
// into it when given.
inline const std::filesystem::path& scratch_tree(const char* fixture = nullptr) {
  static const std::filesystem::path root = [fixture] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::path made(pattern);
    if (fixture) {
      std::filesystem::copy(
          std::filesystem::path(VELTO_SOURCE_DIR) / "tests/fixtures" / fixture, made,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
    static const std::string to_remove = made.string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(to_remove, ignored);
    });
    return made;
  }();
  return root;
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace velto::fuzz
