#include "framework/call.hpp"

#include "framework/errors.hpp"

namespace fw {

responder::responder(std::string command, sink deliver)
    : command_(std::move(command)), deliver_(std::move(deliver)) {}

responder::~responder() {
  if (deliver_) answer(std::unexpected(errors::dropped(command_)));
}

responder::responder(responder&& other) noexcept
    : command_(std::move(other.command_)), deliver_(std::exchange(other.deliver_, nullptr)) {}

responder& responder::operator=(responder&& other) noexcept {
  if (this != &other) {
    if (deliver_) answer(std::unexpected(errors::dropped(command_)));
    command_ = std::move(other.command_);
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

void responder::answer(reply outcome) {
  // Taken out first: an answer made while delivering (or a second one) must find the responder spent.
  sink deliver = std::exchange(deliver_, nullptr);
  if (deliver) deliver(std::move(outcome));
}

}  // namespace fw
