// A throw-away HOME and TMPDIR for the store and update tests, put back when the test ends.
#pragma once

#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment_guard.hpp"

namespace velto::test {

class dravik_sandbox {
 public:
  dravik_sandbox() : saved_({"HOME", "TMPDIR"}) {
    char pattern[] = "/tmp/velto-dravik-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(tmp());
    setenv("HOME", home().c_str(), 1);
    setenv("TMPDIR", tmp().c_str(), 1);
  }
  ~dravik_sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  dravik_sandbox(const dravik_sandbox&) = delete;
  dravik_sandbox& operator=(const dravik_sandbox&) = delete;

  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  std::filesystem::path applications() const { return home() / "Applications"; }
  std::filesystem::path store_folder() const { return tmp() / "velto-dravik"; }
  std::filesystem::path update_folder() const { return tmp() / "velto-update"; }
  // Every download of that name in the slot's folder, each in its own folder; sorted.
  static std::vector<std::filesystem::path> downloads(const std::filesystem::path& folder,
                                                      const std::string& name) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& own : std::filesystem::directory_iterator(folder, ignored))
      if (std::filesystem::exists(own.path() / name)) found.push_back(own.path() / name);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  environment_guard saved_;
  std::filesystem::path root_;
};

// What the store and update tests share, for a using-directive.
namespace dravik_helpers {

inline std::expected<nlohmann::json, std::string> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// Polls every 20 ms for up to 10 s; the last answer.
inline bool soon(const std::function<bool()>& test) {
  for (int i = 0; i < 500 && !test(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return test();
}

inline std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace dravik_helpers

}  // namespace velto::test
