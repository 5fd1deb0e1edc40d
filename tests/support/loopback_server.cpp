#include "tests/support/loopback_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace velto::test {

loopback_server::loopback_server(std::string folder) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
           folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
  std::string seen;
  char buffer[256];
  // Up to the blank after the number, so a number cut between two reads is never taken.
  std::regex port_line(R"(port (\d+) )");
  std::smatch match;
  while (!std::regex_search(seen, match, port_line)) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  // Kept open while the server runs: it writes the rest of that line later, and would die of a broken pipe.
  output_ = out[0];
  if (match.empty()) throw std::runtime_error("http.server did not start: " + seen);
  port_ = std::stoi(match[1]);
}

loopback_server::~loopback_server() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

std::string loopback_server::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void write_file(const std::string& folder, const std::string& name, const std::string& text) {
  std::ofstream(folder + "/" + name) << text;
}

}  // namespace velto::test
