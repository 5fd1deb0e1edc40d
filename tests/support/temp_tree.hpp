// A temporary folder for one test, removed with everything in it at the end, and small helpers to
// fill it with files, folders and links.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::test {

class temp_tree {
 public:
  explicit temp_tree(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / "velto-tree-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
  }
  ~temp_tree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  temp_tree(const temp_tree&) = delete;
  temp_tree& operator=(const temp_tree&) = delete;

  // The path of `relative` inside the tree, as text.
  std::string at(std::string_view relative = "") const {
    return relative.empty() ? root_.string() : (root_ / relative).string();
  }
  std::string file(std::string_view relative, std::string_view content = "") const {
    const std::string path = at(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir(std::string_view relative) const {
    const std::string path = at(relative);
    std::filesystem::create_directories(path);
    return path;
  }
  std::string link(std::string_view relative, const std::string& target) const {
    const std::string path = at(relative);
    if (symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink failed");
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
};

}  // namespace velto::test
