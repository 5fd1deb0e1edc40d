// A scripted HTTPS server on 127.0.0.1 standing in for the platform's web API: python3's ssl with a
// certificate made for the test, a plan per path, and a log of every request. Stops by itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shared-signin/src/net.hpp"

namespace velto::test {

struct route_plan {
  route_plan(int status = 200, std::string body = "", double headers_delay = 0, double body_delay = 0,
             std::string location = "", std::string type = "application/json")
      : status(status),
        body(std::move(body)),
        headers_delay(headers_delay),
        body_delay(body_delay),
        location(std::move(location)),
        type(std::move(type)) {}
  int status = 200;
  std::string body;
  double headers_delay = 0;  // seconds before the status line
  double body_delay = 0;     // seconds between the two halves of the body
  std::string location;      // a Location header when not empty
  std::string type = "application/json";
};

class scripted_https_server {
 public:
  // The certificate names `cert_host` (the panel host unless a test wants a foreign one).
  explicit scripted_https_server(std::map<std::string, route_plan> routes, std::string cert_host = "");
  ~scripted_https_server();  // stops our own child, by its pid
  scripted_https_server(const scripted_https_server&) = delete;
  scripted_https_server& operator=(const scripted_https_server&) = delete;

  int port() const { return port_; }
  // What a store needs to reach this server as the platform host.
  signin::endpoint_override endpoint(std::chrono::milliseconds response_timeout = std::chrono::seconds(8),
                                     std::chrono::milliseconds body_timeout = std::chrono::seconds(8)) const;
  // Every request so far: method, path, headers (lower-case names), body, sni.
  std::vector<nlohmann::json> requests() const;
  const std::string& ca_file() const { return cert_; }

 private:
  std::string folder_;
  std::string cert_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on (bound once, then closed).
int closed_loopback_port();

// A private temporary folder; removed by the caller if at all.
std::string make_temp_folder(const char* prefix = "velto-test");

}  // namespace velto::test
