// A plain HTTP server on 127.0.0.1 serving a folder the test made, for pages of a foreign origin.
#pragma once

#include <sys/types.h>

#include <string>

namespace velto::test {

class loopback_server {
 public:
  explicit loopback_server(std::string folder);  // starts python3's http.server on a free port
  ~loopback_server();                            // stops it: our own child, by its pid
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:PORT/" + path

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

// Writes `text` to `folder`/`name`.
void write_file(const std::string& folder, const std::string& name, const std::string& text);

}  // namespace velto::test
