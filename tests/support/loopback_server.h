#pragma once
// A real HTTP server on 127.0.0.1 (or another loopback address) for tests: bound to a free port at construction, so handlers
// may already use url(); serving on its own thread from start() until destruction.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace ironvale::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string host = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers here before start().
  httplib::Server& http() { return server_; }
  // Starts serving and returns once the server accepts connections.
  void start();
  // Stops accepting, wakes handlers waiting in pause() and joins the serving thread.
  void stop();

  int port() const { return port_; }
  // "http://{host}:{port}" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Sleeps in a handler for `d`, returning early (false) when the server is stopping, so that a
  // stalled response never holds the test's end.
  bool pause(std::chrono::milliseconds d) const;
  bool stopping() const { return stopping_; }

 private:
  httplib::Server server_;
  std::string host_;
  int port_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace ironvale::testing
