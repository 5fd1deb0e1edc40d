/*
 * Runs a Python HTTPS server as a child process and talks to it through files in one temporary
 * folder. The constructor writes the certificate, key and reply script there, forks, then polls
 * for the port file the child is to write. Later calls read the request log from the same folder,
 * so it has to last as long as the object; the destructor ends the child first and deletes the
 * folder after.
 */
#include "tests/support/https_server.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "config/panel.hpp"

namespace velto::test {

namespace {

// Longer than any test that uses one; the server stops by itself should a test never end it.
constexpr int server_lifetime_s = 180;

// A missing or empty file gives "", which the constructor's wait takes as no port yet and
// requests() as no requests.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string make_temp_folder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  return pattern;
}

scripted_https_server::scripted_https_server(std::map<std::string, route_plan> routes,
                                             std::string cert_host) {
  if (cert_host.empty()) cert_host = std::string(panel_host);
  folder_ = make_temp_folder("velto-https");
  cert_ = folder_ + "/cert.pem";
  log_ = folder_ + "/requests.log";
  std::string key = folder_ + "/key.pem";
  std::string make_cert =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=" +
      cert_host + " -addext subjectAltName=DNS:" + cert_host + " -keyout " + key + " -out " + cert_ +
      " >/dev/null 2>&1";
  if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");

  nlohmann::json script = nlohmann::json::object();
  for (const auto& [path, plan] : routes) {
    nlohmann::json p{{"status", plan.status},
                     {"body", plan.body},
                     {"headers_delay", plan.headers_delay},
                     {"body_delay", plan.body_delay},
                     {"type", plan.type}};
    if (!plan.location.empty()) p["location"] = plan.location;
    script[path] = p;
  }
  // The temporary stream closes at the end of this statement, so the whole script is on disk
  // before the child starts.
  std::ofstream(folder_ + "/script.json") << script.dump();
  std::ofstream(log_).flush();

  std::string port_file = folder_ + "/port";
  std::string program = std::string(VELTO_SOURCE_DIR) + "/tests/support/https_server.py";
  std::string lifetime = std::to_string(server_lifetime_s);
  std::string script_file = folder_ + "/script.json";
  pid_ = fork();
  if (pid_ == 0) {
    execlp("python3", "python3", program.c_str(), cert_.c_str(), key.c_str(), script_file.c_str(),
           log_.c_str(), port_file.c_str(), lifetime.c_str(), static_cast<char*>(nullptr));
    // Reached only when execlp fails; _exit ends the forked copy without running the test
    // process's exit handlers.
    _exit(127);
  }
  // At most 500 waits of 10 ms, so about 5 s before the start counts as failed.
  for (int i = 0; i < 500 && port_ == 0; ++i) {
    std::string text = read_all(port_file);
    if (!text.empty())
      port_ = std::stoi(text);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) throw std::runtime_error("the HTTPS test server did not start");
}

scripted_https_server::~scripted_https_server() {
  // The check matters beyond tidiness: kill with -1, the value of a failed fork, would signal
  // every process we may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(folder_);
}

signin::endpoint_override scripted_https_server::endpoint(std::chrono::milliseconds response_timeout,
                                                          std::chrono::milliseconds body_timeout) const {
  signin::endpoint_override e;
  e.port = port_;
  // The certificate is self-signed, so it serves as its own authority.
  e.ca_file = cert_;
  e.response_timeout = response_timeout;
  e.body_timeout = body_timeout;
  return e;
}

std::vector<nlohmann::json> scripted_https_server::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_all(log_));
  // One JSON object per line; a line that does not parse throws.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

int closed_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 is still set here, so the kernel picks a free one and getsockname reads it back.
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

}  // namespace velto::test
