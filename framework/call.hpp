// One page command on its way from the channel to its handler, and its one-shot answer.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace fw {

class app;

// A command's outcome: its JSON value, or the error text the page's promise rejects with.
using reply = std::expected<nlohmann::json, std::string>;

// Answers a call exactly once, from any thread. Later answers are ignored; a responder dropped without
// an answer answers with the dropped-call error, so that no page promise hangs.
class responder {
 public:
  using sink = std::function<void(reply)>;
  responder(std::string command, sink deliver);
  ~responder();
  responder(responder&&) noexcept;
  responder& operator=(responder&&) noexcept;
  responder(const responder&) = delete;
  responder& operator=(const responder&) = delete;

  void answer(reply outcome);
  bool answered() const { return !deliver_; }

 private:
  std::string command_;
  sink deliver_;
};

// Who made the call, as the engine and the framework know it; never taken from the payload.
struct caller {
  std::string window_label;   // the label of the calling view's window ("" when it has none)
  std::string webview_label;  // the calling web view's own label
  std::string url;            // the calling view's current page address
  std::string origin;         // the calling frame's origin, from the engine-set Origin header
};

using raw_bytes = std::vector<std::uint8_t>;

struct call {
  std::string name;  // exactly as sent
  std::variant<nlohmann::json, raw_bytes> body;
  caller from;
  app* application = nullptr;  // window lookup, state registry, runtime
  responder respond;
};

// The shell's command hook: true when it took the call (and answers it, now or later), false when no
// command has this name (the framework then answers with its not-found error).
using command_handler = std::function<bool(call&)>;

}  // namespace fw
