/*
 * Decides, through a listening socket in Linux's abstract Unix namespace, whether this process is
 * the launcher instance, and lets later starts pass it their hand-over message.
 * single_instance_gate tries to bind the name; when the name is taken it connects, sends the
 * message, half-closes and waits for a one-byte acknowledgement. serve_handovers accepts peers on
 * the GLib main loop and gives each a heap Connection with a read watch and a 2-second timeout.
 * Whichever of the two fires first calls finish, which removes the other source and frees the
 * connection; on_handover runs only after that.
 */
#include "shell_linux/instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "shell/instance.h"

namespace ironvale::shell_linux {

namespace {

// The one byte the instance sends back for a well-formed message; hand_over counts only this byte
// as success.
constexpr char kAck = '1';

// The name goes after a leading zero byte and the returned length covers only those bytes, since
// an abstract name ends where the address length ends. A 10-byte name gives offsetof(sun_path) +
// 11; longer names are cut to fit sun_path.
socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // leading NUL: the abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// SO_PEERCRED reports the peer's uid; a failing getsockopt counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// One limit for both directions: 2000 ms becomes 2 s and 0 µs, 1500 ms becomes 1 s and 500000 µs.
void set_timeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// 1: handed over; 0: nobody listening; -1: someone answered but not as our instance.
int hand_over(const sockaddr_un& addr, socklen_t len, const std::string& message) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    const int err = errno;
    close(fd);
    // Refused or absent means nobody is listening (0); any other connect error is -1.
    return err == ECONNREFUSED || err == ENOENT ? 0 : -1;
  }
  // Stays -1 for another user's peer, a short send, a timeout, or a missing or wrong
  // acknowledgement.
  int outcome = -1;
  // A name held by another user's process is not our instance: never hand it anything.
  if (same_user(fd)) {
    set_timeouts(fd, 2000);
    std::size_t sent = 0;
    while (sent < message.size()) {
      const ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Half-closing makes the instance's recv return 0, marking the message complete, while the
    // read side stays open for the acknowledgement.
    shutdown(fd, SHUT_WR);
    char ack = 0;
    if (sent == message.size() && recv(fd, &ack, 1, 0) == 1 && ack == kAck) outcome = 1;
  }
  close(fd);
  return outcome;
}

// One accepted peer; owns fd. watch and timeout are GLib source ids, zeroed by the source that
// ends itself so finish never removes it twice.
struct Connection {
  int fd;
  std::string buffer;
  std::function<void()> on_handover;
  guint watch = 0, timeout = 0;
};

void finish(Connection* c) {
  if (c->watch) g_source_remove(c->watch);
  if (c->timeout) g_source_remove(c->timeout);
  close(c->fd);
  delete c;
}

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char chunk[4096];
  const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) {
    c->buffer.append(chunk, static_cast<std::size_t>(n));
    // Up to kMaxHandoverBytes the watch continues; a chunk past that ends the connection
    // unacknowledged.
    if (c->buffer.size() <= shell::kMaxHandoverBytes) return G_SOURCE_CONTINUE;
  }
  // End of the message (or an error, or too much): answer a well-formed one and come forward.
  c->watch = 0;
  // Copied because finish deletes c before the callback runs.
  auto on_handover = c->on_handover;
  // Only a clean end of stream with a decodable buffer is acknowledged; errors and oversize are
  // dropped silently.
  const bool ok = n == 0 && shell::decode_handover(c->buffer).has_value();
  if (ok) (void)send(fd, &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  finish(c);
  if (ok) on_handover();
  return G_SOURCE_REMOVE;
}

gboolean on_stalled(gpointer data) {
  auto* c = static_cast<Connection*>(data);
  c->timeout = 0;
  finish(c);
  return G_SOURCE_REMOVE;
}

}  // namespace

Gate single_instance_gate(const std::string& name, const std::string& message) {
  sockaddr_un addr;
  const socklen_t len = abstract_address(name, addr);
  // Up to 20 tries 25 ms apart, about half a second, to ride out an instance that is mid-start.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
      // The socket is non-blocking so the accept loop can drain until EAGAIN.
      if (listen(fd, 16) == 0) return {fd, false};
      close(fd);
      return {};
    }
    const int err = errno;
    close(fd);
    if (err != EADDRINUSE) return {};
    const int outcome = hand_over(addr, len, message);
    if (outcome == 1) return {-1, true};
    // Another user's name or no acknowledgement: no retry, start-up continues without serving.
    if (outcome < 0) return {};
    // Bound but not yet listening, or just gone: the other start is mid-way; try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return {};
}

void serve_handovers(int listen_fd, std::function<void()> on_handover) {
  // Never freed; the listening watch using it is never removed.
  auto* handler = new std::function<void()>(std::move(on_handover));
  g_unix_fd_add(listen_fd, G_IO_IN, [](gint fd, GIOCondition, gpointer data) -> gboolean {
    const auto& callback = *static_cast<std::function<void()>*>(data);
    for (;;) {
      const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) break;
      if (!same_user(conn)) {
        close(conn);
        continue;
      }
      // Each connection holds its own copy of the callback.
      auto* c = new Connection{conn, {}, callback};
      c->watch = g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, c);
      // A peer that never finishes its message is dropped, never waited for.
      c->timeout = g_timeout_add(2000, on_stalled, c);
    }
    return G_SOURCE_CONTINUE;
  }, handler);
}

}  // namespace ironvale::shell_linux
