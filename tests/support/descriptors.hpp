// What a started program holds open, as the program itself reports it: a shell line for a stand-in
// script, and the reader of its report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace velto::test {

// A line for a stand-in script: lists the descriptors its shell holds, as "... N -> TARGET" lines. The
// listing runs in a child, so no pipe or redirection of its own shows in the shell's list; the tools are
// named by path, since a stand-in may run with a PATH of its own.
inline std::string report_descriptors_to(const std::string& file) {
  return "/bin/ls -l /proc/$$/fd > '" + file + ".part'; /bin/mv '" + file + ".part' '" + file + "'\n";
}

// The descriptors above 2 in the report, leaving out the shell's own: the one through which it reads
// its script, and the copies of a standard stream it keeps while one is redirected.
inline std::map<int, std::string> extra_descriptors(const std::string& file, const std::string& script) {
  std::map<int, std::string> all;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t space = line.rfind(' ', arrow - 1);
    all[std::stoi(line.substr(space + 1, arrow - space - 1))] = line.substr(arrow + 4);
  }
  std::map<int, std::string> extra;
  for (const auto& [fd, target] : all) {
    bool standard_copy = false;
    for (int s = 0; s <= 2; ++s) standard_copy = standard_copy || (all.contains(s) && all.at(s) == target);
    if (fd > 2 && target != script && !standard_copy) extra[fd] = target;
  }
  return extra;
}

// A descriptor of ours without close-on-exec, as libraries in this process may leave one.
class leaked_descriptor {
 public:
  leaked_descriptor() : fd_(open("/dev/zero", O_RDONLY)) {}
  ~leaked_descriptor() { close(fd_); }
  leaked_descriptor(const leaked_descriptor&) = delete;
  leaked_descriptor& operator=(const leaked_descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace velto::test
