#pragma once
// A loopback HTTP/1.1 server on raw sockets for tests and benchmarks. Handlers write the
// answer byte by byte if they like, so a test can announce a length and drop the connection
// half way, stall without a byte, or answer a Range request wrongly on purpose.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ironvale::testing {

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::string path;                            // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::optional<std::uint64_t> range_start;    // from "Range: bytes=N-"
  int connection = 0;                          // which accepted connection carried it
};

class FaultServer;

// One connection as a handler sees it.
class Connection {
 public:
  // Raw bytes; false once the peer is gone or the server stops.
  bool send(std::string_view bytes);
  // Status line and headers; Content-Length is added when `length` is given.
  bool send_head(int status, std::string_view reason, const std::vector<std::pair<std::string, std::string>>& headers,
                 std::optional<std::uint64_t> length);
  // A complete answer with a length.
  bool respond(int status, std::string_view reason, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Waits without sending; returns early when the server stops.
  void stall(std::chrono::milliseconds how_long);
  // Closes the connection after this handler (a body without a length ends this way).
  void close_after() { close_ = true; }
  // Ends the connection at once, mid-answer if need be.
  void drop();
  bool stopping() const;

 private:
  friend class FaultServer;
  Connection(FaultServer& server, std::intptr_t socket) : server_(server), socket_(socket) {}
  FaultServer& server_;
  std::intptr_t socket_;
  bool close_ = false;
  bool dropped_ = false;
};

using Handler = std::function<void(const HttpRequest&, Connection&)>;

// How serve_file answers.
struct ServeOptions {
  enum class Length { content_length, chunked, close_delimited };
  Length length = Length::content_length;
  bool honour_range = true;                   // 206 from the asked offset; 416 past the end
  std::size_t chunk = 64 * 1024;              // bytes per send
  std::chrono::microseconds pause{0};         // after each send
  std::optional<std::uint64_t> drop_after;    // bytes of body sent before the connection is dropped
  std::optional<std::uint64_t> stall_after;   // bytes of body sent before the server goes silent
  std::string content_type = "application/octet-stream";
  std::string etag;           // sent as ETag when not empty
  std::string last_modified;  // sent as Last-Modified when not empty
  // A Range request whose If-Range names another version gets the whole file (200); when
  // false, If-Range is ignored like some servers do.
  bool honour_if_range = true;
};

// Serves `body` (shared, not copied) with the options.
void serve_file(const HttpRequest& request, Connection& connection, const std::string& body,
                const ServeOptions& options = {});

class FaultServer {
 public:
  FaultServer();  // listens on 127.0.0.1, on a free port
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;

  // Exact path match (query ignored); unknown paths get 404.
  void route(const std::string& path, Handler handler);
  std::vector<HttpRequest> requests() const;
  std::vector<HttpRequest> requests_for(const std::string& path) const;
  int connections() const { return connections_.load(); }
  void stop();

 private:
  friend class Connection;
  void accept_loop();
  void serve_connection(std::intptr_t socket, int index);

  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  std::map<std::string, Handler> routes_;
  std::vector<HttpRequest> log_;
  std::vector<std::intptr_t> open_sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A deterministic pseudo-random body (so a wrong offset never looks right by accident).
std::string random_bytes(std::size_t size, std::uint32_t seed);

}  // namespace ironvale::testing
