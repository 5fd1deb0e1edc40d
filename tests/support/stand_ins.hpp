// A folder of recorded stand-in programs put on PATH for a test's lifetime. Each stand-in writes its
// arguments, one per line, to NAME.args beside itself, then runs the rest of its script.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velto::test {

class stand_ins {
 public:
  explicit stand_ins(const char* prefix = "velto-bin-") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
  }
  ~stand_ins() {
    setenv("PATH", old_path_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  stand_ins(const stand_ins&) = delete;
  stand_ins& operator=(const stand_ins&) = delete;

  // `then` is the rest of the script, after the arguments are recorded (written whole, then renamed,
  // so a reader never sees half of them).
  void add(const std::string& name, const std::string& then = "exit 0") {
    const std::filesystem::path script = dir_ / name;
    std::ofstream(script)
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\"\n/bin/mv \"$0.args.tmp\" \"$0.args\"\n"
        << then << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // A stand-in that prints `output` as it is.
  void add_printing(const std::string& name, std::string_view output) {
    std::ofstream(dir_ / (name + ".out"), std::ios::binary) << output;
    add(name, "/bin/cat \"$0.out\"");
  }

  // Only the stand-ins, or the stand-ins before the real programs.
  void alone() { setenv("PATH", dir_.c_str(), 1); }
  void first() { setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1); }

  std::optional<std::vector<std::string>> args_of(const std::string& name) const {
    const std::filesystem::path file = dir_ / (name + ".args");
    if (!std::filesystem::exists(file)) return std::nullopt;
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The recorded arguments as written, one per line.
  std::string args_text(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".args"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void forget(const std::string& name) { std::filesystem::remove(dir_ / (name + ".args")); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

}  // namespace velto::test
