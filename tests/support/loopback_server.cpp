#include "support/loopback_server.h"

#include <stdexcept>

namespace ironvale::testing {

LoopbackServer::LoopbackServer(std::string host) : host_(std::move(host)) {
  // Idle kept-alive connections hold stop() up to this long.
  server_.set_keep_alive_timeout(1);
  port_ = server_.bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("loopback server: no free port on " + host_);
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server that already runs its accept loop.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  // The port is bound from the start, and only a running server closes it on stop.
  if (!thread_.joinable() && !stopping_) start();
  stopping_ = true;
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
}

bool LoopbackServer::pause(std::chrono::milliseconds d) const {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_;
}

}  // namespace ironvale::testing
