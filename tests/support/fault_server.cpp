/*
 * Implements a loopback HTTP/1.1 server on raw sockets for tests. The constructor binds a free
 * port and starts an acceptor thread; each accepted socket gets its own thread in
 * serve_connection, which reads up to the blank line, parses the head, logs it and hands a
 * Connection to the handler routed by exact path. mutex_ guards the routes, the request log, the
 * open-socket list and the thread list. stopping_ and stop_signal_ let stop() wake stalled
 * handlers, shut every socket and join every thread. serve_file builds Range, If-Range, chunked
 * and fault behaviour on Connection's send primitives.
 */
#include "support/fault_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ironvale::testing {

namespace {

#ifdef _WIN32
using Native = SOCKET;
// Handles are kept as intptr_t in both builds so one header type can hold a SOCKET or an int;
// kInvalid is what socket and accept return on failure.
constexpr std::intptr_t kInvalid = static_cast<std::intptr_t>(INVALID_SOCKET);
void close_socket(std::intptr_t s) { closesocket(static_cast<Native>(s)); }
void shutdown_socket(std::intptr_t s) { shutdown(static_cast<Native>(s), SD_BOTH); }
// The constructor keeps a static instance of this, so WSAStartup runs once per process, before the
// first socket call.
struct WinsockInit {
  WinsockInit() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
constexpr int kSendFlags = 0;
#else
using Native = int;
constexpr std::intptr_t kInvalid = -1;
void close_socket(std::intptr_t s) { ::close(static_cast<Native>(s)); }
void shutdown_socket(std::intptr_t s) { ::shutdown(static_cast<Native>(s), SHUT_RDWR); }
// MSG_NOSIGNAL makes a send to a vanished peer fail with an error instead of raising SIGPIPE,
// which would end the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// ASCII-only lowering; header names are stored this way so lookups such as "range" ignore the
// client's casing.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces and tabs at both ends and a trailing CR, so a value like " bytes=5- \r" becomes
// "bytes=5-".
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The request line needs two spaces or the request is rejected; for "GET /f?x=1 HTTP/1.1" this
// yields method GET, target "/f?x=1" and path "/f". Header lines without a colon are skipped, and
// a repeated header keeps its last value.
std::optional<HttpRequest> parse_request(std::string_view text) {
  HttpRequest r;
  const auto line_end = text.find("\r\n");
  const std::string_view line = text.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  r.path = r.target.substr(0, r.target.find('?'));
  std::size_t pos = line_end + 2;
  while (pos < text.size()) {
    const auto end = text.find("\r\n", pos);
    const std::string_view h = text.substr(pos, end - pos);
    // When no further CRLF exists, the remainder is taken as the last header line.
    pos = end == std::string_view::npos ? text.size() : end + 2;
    if (h.empty()) break;
    const auto colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers[lower(h.substr(0, colon))] = trim(h.substr(colon + 1));
  }
  // Only the open-ended form is understood: "bytes=100-" sets range_start to 100, while
  // "bytes=0-99" or "bytes=-50" leave it empty.
  if (auto it = r.headers.find("range"); it != r.headers.end() && it->second.starts_with("bytes=")) {
    const std::string v = it->second.substr(6);
    if (!v.empty() && v.back() == '-') r.range_start = std::stoull(v.substr(0, v.size() - 1));
  }
  return r;
}

// True once the socket has something to read (or was closed); false when the server stops.
bool wait_readable(std::intptr_t socket, const std::atomic<bool>& stopping) {
  // Select waits in 200 ms slices, so a stop is noticed within about that time even when no byte
  // ever arrives.
  while (!stopping) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<Native>(socket), &set);
    timeval slice{0, 200'000};
    // The first argument is the highest descriptor plus one, as POSIX select requires.
    const int r = ::select(static_cast<int>(socket) + 1, &set, nullptr, nullptr, &slice);
    if (r != 0) return true;  // readable, or an error that recv will report
  }
  return false;
}

}  // namespace

// Loops until every byte is written, at most 1 MiB per call so the length fits an int. The
// dropped/stopping check before each piece lets stop() cut a long body short. Any result of zero
// or less marks the connection dropped, which makes serve_connection end it after the handler.
bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (dropped_ || server_.stopping_) return false;
    const int n = ::send(static_cast<Native>(socket_), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                         kSendFlags);
    if (n <= 0) {
      dropped_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Connection::send_head(int status, std::string_view reason,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           std::optional<std::uint64_t> length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
  // Set through close_after; it tells the client the server will close, which is how a
  // close-delimited body ends.
  if (close_) head += "Connection: close\r\n";
  head += "\r\n";
  return send(head);
}

bool Connection::respond(int status, std::string_view reason, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body is sent only if the head went out; Content-Length is the body size, including 0 for
  // an empty body.
  return send_head(status, reason, headers, body.size()) && send(body);
}

// The wait runs under the server mutex with a predicate. stop() sets stopping_ before it takes
// that mutex to notify, so a stop that lands just before the wait is still seen and not missed.
void Connection::stall(std::chrono::milliseconds how_long) {
  std::unique_lock lock(server_.mutex_);
  server_.stop_signal_.wait_for(lock, how_long, [this] { return server_.stopping_.load(); });
}

// Only shuts the socket down; serve_connection closes the handle after the handler returns, so the
// number stays valid while the handler still holds it.
void Connection::drop() {
  if (dropped_) return;
  dropped_ = true;
  shutdown_socket(socket_);
}

bool Connection::stopping() const { return server_.stopping_; }

void serve_file(const HttpRequest& request, Connection& c, const std::string& body, const ServeOptions& o) {
  std::uint64_t offset = 0;
  int status = 200;
  const char* reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", o.content_type},
                                                              {"Accept-Ranges", "bytes"}};
  if (!o.etag.empty()) headers.emplace_back("ETag", o.etag);
  if (!o.last_modified.empty()) headers.emplace_back("Last-Modified", o.last_modified);
  bool range_applies = o.honour_range && request.range_start.has_value();
  // A quoted If-Range value is compared with the etag and any other value with last_modified; an
  // empty value or a mismatch drops the range, and the whole body goes out with 200.
  if (range_applies && o.honour_if_range) {
    if (const auto it = request.headers.find("if-range"); it != request.headers.end())
      range_applies = it->second == (it->second.starts_with("\"") ? o.etag : o.last_modified) && !it->second.empty();
  }
  if (range_applies) {
    if (*request.range_start >= body.size()) {
      c.respond(416, "Range Not Satisfiable", "", {{"Content-Range", "bytes */" + std::to_string(body.size())}});
      return;
    }
    offset = *request.range_start;
    status = 206;
    reason = "Partial Content";
    headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(body.size() - 1) +
                                              "/" + std::to_string(body.size()));
  }
  const std::string_view rest = std::string_view(body).substr(offset);
  std::optional<std::uint64_t> length;
  // Chunked adds no length, and close_delimited adds none either but marks the connection to
  // close, so the end of the connection ends the body.
  switch (o.length) {
    case ServeOptions::Length::content_length: length = rest.size(); break;
    case ServeOptions::Length::chunked: headers.emplace_back("Transfer-Encoding", "chunked"); break;
    case ServeOptions::Length::close_delimited: c.close_after(); break;
  }
  if (!c.send_head(status, reason, headers, length)) return;
  std::uint64_t sent = 0;
  while (sent < rest.size()) {
    // Each piece is at most chunk bytes, cut so it ends exactly at drop_after or stall_after. With
    // chunk 65536 and drop_after 100000, the sends are 65536 and then 34464 bytes, followed by the
    // drop.
    std::size_t n = std::min<std::uint64_t>(o.chunk, rest.size() - sent);
    if (o.drop_after && sent + n > *o.drop_after) n = static_cast<std::size_t>(*o.drop_after - sent);
    if (o.stall_after && sent + n > *o.stall_after) n = static_cast<std::size_t>(*o.stall_after - sent);
    // n is 0 when a limit is already reached, such as drop_after 0: nothing is sent and the checks
    // below fire at once.
    if (n > 0) {
      const std::string_view piece = rest.substr(sent, n);
      bool ok = true;
      if (o.length == ServeOptions::Length::chunked) {
        char size_line[32];
        // The chunk size is written in hex, so 65536 bytes becomes "10000".
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
        ok = c.send(size_line) && c.send(piece) && c.send("\r\n");
      } else {
        ok = c.send(piece);
      }
      if (!ok) return;
      sent += n;
    }
    if (o.drop_after && sent >= *o.drop_after) {
      c.drop();
      return;
    }
    if (o.stall_after && sent >= *o.stall_after) {
      // The hour-long stall in practice lasts until stop(); the drop afterwards means the client
      // never sees the body complete.
      c.stall(std::chrono::hours(1));
      c.drop();
      return;
    }
    if (o.pause.count() > 0) std::this_thread::sleep_for(o.pause);
  }
  // The terminating zero chunk is reached only when the loop ends normally; the early returns
  // above leave a chunked body unterminated.
  if (o.length == ServeOptions::Length::chunked) c.send("0\r\n\r\n");
}

FaultServer::FaultServer() {
#ifdef _WIN32
  static WinsockInit winsock;
#endif
  const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (static_cast<std::intptr_t>(s) == kInvalid) throw std::runtime_error("socket failed");
  listener_ = static_cast<std::intptr_t>(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, and getsockname reads back the chosen one.
  addr.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts last, after port_ is known; a throw earlier in the constructor leaves no
  // thread running.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FaultServer::~FaultServer() { stop(); }

std::string FaultServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FaultServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::vector<HttpRequest> FaultServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<HttpRequest> FaultServer::requests_for(const std::string& path) const {
  std::vector<HttpRequest> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

void FaultServer::stop() {
  // The exchange makes stop idempotent: any later call, including the destructor's after an
  // explicit stop, returns at once.
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    stop_signal_.notify_all();
    // Shutting the open sockets under the lock ends blocked sends and makes select report them
    // readable, so recv returns 0 and each connection thread leaves its loop.
    for (auto s : open_sockets_) shutdown_socket(s);
  }
  shutdown_socket(listener_);
  {
    // Wakes an accept() that the shutdown above did not (Windows).
    const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port_));
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close_socket(static_cast<std::intptr_t>(s));
  }
  // The acceptor is joined before the listener is closed, so accept never runs on a closed handle.
  if (acceptor_.joinable()) acceptor_.join();
  close_socket(listener_);
  // Threads are swapped out under the lock but joined outside it, because each serve_connection
  // takes mutex_ on its way out and would deadlock against a held lock.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

void FaultServer::accept_loop() {
  while (!stopping_) {
    const Native s = ::accept(static_cast<Native>(listener_), nullptr, nullptr);
    if (static_cast<std::intptr_t>(s) == kInvalid) {
      if (stopping_) return;
      continue;
    }
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    std::lock_guard lock(mutex_);
    // The check sits under the same lock stop() uses to walk open_sockets_, so a socket accepted
    // after the stop began is closed here and never gets a thread that stop() would miss.
    if (stopping_) {
      close_socket(static_cast<std::intptr_t>(s));
      return;
    }
    // Connections are numbered from 1 in accept order; each request records its number, so tests
    // can tell whether a retry reused a connection.
    const int index = ++connections_;
    open_sockets_.push_back(static_cast<std::intptr_t>(s));
    threads_.emplace_back([this, s, index] { serve_connection(static_cast<std::intptr_t>(s), index); });
  }
}

void FaultServer::serve_connection(std::intptr_t socket, int index) {
  std::string buffer;
  char chunk[16 * 1024];
  bool open = true;
  while (open && !stopping_) {
    std::size_t end;
    // Bytes after the blank line stay in buffer and start the next request on the same connection.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // Waits in short slices: a shutdown from stop() does not wake a blocked recv on every
      // system, and a client may keep an idle connection open for a long time.
      if (!wait_readable(socket, stopping_)) {
        open = false;
        break;
      }
      // Zero or fewer bytes means the peer closed or the read failed, and either ends the
      // connection.
      const int n = ::recv(static_cast<Native>(socket), chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (!open) break;
    auto request = parse_request(std::string_view(buffer).substr(0, end + 4));
    buffer.erase(0, end + 4);
    // An unparsable head ends the connection without a reply.
    if (!request) break;
    request->connection = index;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      log_.push_back(*request);
      // The handler is copied under the lock, so route() on another thread may replace it while
      // this copy runs.
      if (auto it = routes_.find(request->path); it != routes_.end()) handler = it->second;
    }
    Connection c(*this, socket);
    if (handler) handler(*request, c);
    else c.respond(404, "Not Found", "no existe");
    // After close_after or drop, no further requests are read from this socket.
    if (c.close_ || c.dropped_) open = false;
  }
  {
    std::lock_guard lock(mutex_);
    // The socket leaves open_sockets_ before it is closed, so stop() never shuts a number the
    // system may already have reused.
    open_sockets_.erase(std::remove(open_sockets_.begin(), open_sockets_.end(), socket), open_sockets_.end());
  }
  shutdown_socket(socket);
  close_socket(socket);
}

// Xorshift64 with shifts 13, 7 and 17; each state supplies 8 bytes, lowest byte first. The seed
// only touches the low 32 bits of a constant with high bits set, so the state never starts at
// zero, a state that would produce nothing but zeros. The same size and seed always give the same
// bytes.
std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  std::size_t i = 0;
  while (i < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int b = 0; b < 8 && i < size; ++b, ++i) out[i] = static_cast<char>((x >> (b * 8)) & 0xFF);
  }
  return out;
}

}  // namespace ironvale::testing
