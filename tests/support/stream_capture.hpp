// Runs a piece of work with some of the process's standard streams written to one file, and gives back
// what was written there.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace velto::test {

inline std::string capture_streams(std::initializer_list<int> streams, const std::function<void()>& work) {
  char path[] = "/tmp/velto-output.XXXXXX";
  int file = mkstemp(path);
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<int> saved;
  for (int fd : streams) {
    saved.push_back(dup(fd));
    dup2(file, fd);
  }
  work();
  std::fflush(stdout);
  std::fflush(stderr);
  auto it = saved.begin();
  for (int fd : streams) {
    dup2(*it, fd);
    close(*it++);
  }
  close(file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

}  // namespace velto::test
