/*
 * Tests the Linux single-instance gate: the first caller for a name gets a listening socket and
 * serves hand-overs on this thread's GLib loop, while a later caller with the same name delivers
 * its message and gets no socket. The serving callback fires only while the default GLib context
 * iterates, so the tests spin it by hand with spin_until. Each second gate runs on another thread
 * through std::async, leaving the main thread free to turn the loop that answers it. Names carry
 * the process id and a clock tick, so test cases and parallel runs never share a socket.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "shell/instance.h"
#include "shell_linux/instance.h"

namespace ironvale {
namespace {

// The process id plus a steady-clock tick count keeps each test's name distinct from other cases
// and from concurrent test processes.
std::string unique_name(const char* what) {
  return "ironvale-test-" + std::to_string(getpid()) + "-" + what + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

int connect_to(const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying to sun_path + 1 leaves the first byte zero, which on Linux makes an abstract-namespace
  // address: no file appears on disk, and none needs removing. The name is not NUL-terminated; its
  // length travels in len instead.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The length counts the family field, the leading zero byte and the name exactly; for an
  // abstract address any extra bytes would become part of the name, so sizeof(addr) would name a
  // different socket.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // On failure the descriptor is closed and -1 is returned, which the callers reject with
  // ASSERT_GE.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Runs the GLib loop of this thread until `done` or the limit.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Each pass runs at most one non-blocking iteration and then sleeps 2 ms; done is checked once
  // more after the deadline, so a success in the last slice still counts.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
  return done();
}

TEST(SingleInstance, FirstListensSecondHandsOverAndLeaves) {
  const std::string name = unique_name("gate");
  const std::string message = shell::encode_handover({{"ironvale-launcher", "--x"}, "/tmp"});
  const auto first = shell_linux::single_instance_gate(name, message);
  ASSERT_GE(first.listen_fd, 0);
  EXPECT_FALSE(first.handed_over);
  int handovers = 0;
  // The callback only runs inside spin_until, so handovers is read and written on this thread
  // alone and needs no atomic.
  shell_linux::serve_handovers(first.listen_fd, [&] { ++handovers; });

  // The second gate waits for the first instance's answer, and that answer comes from the loop
  // this thread must keep spinning, so the gate cannot run here.
  auto second = std::async(std::launch::async, [&] { return shell_linux::single_instance_gate(name, message); });
  ASSERT_TRUE(spin_until([&] { return handovers == 1; }, std::chrono::seconds(10)));
  const auto gate = second.get();
  EXPECT_TRUE(gate.handed_over);
  // A gate that handed over owns no socket, which shows as a negative listen_fd.
  EXPECT_LT(gate.listen_fd, 0);
}

TEST(SingleInstance, HostilePeersAreDroppedWithoutHoldingTheLoop) {
  const std::string name = unique_name("hostile");
  const auto first = shell_linux::single_instance_gate(name, "x");
  ASSERT_GE(first.listen_fd, 0);
  int handovers = 0;
  shell_linux::serve_handovers(first.listen_fd, [&] { ++handovers; });

  // One peer says nothing and keeps the connection; others send garbage, a message cut
  // short, and far too much. None of them brings the window forward.
  const int idle = connect_to(name);
  // This peer stays connected and silent until the end, so the final hand-over proves that one
  // stuck client does not block others.
  ASSERT_GE(idle, 0);
  std::vector<std::thread> peers;
  std::atomic<int> acknowledged{0}, finished{0};
  // Four payloads: a line that is not the header, the first 12 bytes of a valid message, the
  // header line followed by four zero bytes, and kMaxHandoverBytes + 10 bytes.
  for (const std::string& bytes : {std::string("hola\n"), shell::encode_handover({{"a"}, "/"}).substr(0, 12),
                                   std::string("IRONVALE-HANDOVER-1\n\0\0\0\0", 24),
                                   std::string(shell::kMaxHandoverBytes + 10, 'x')}) {
    const int fd = connect_to(name);
    ASSERT_GE(fd, 0);
    peers.emplace_back([fd, bytes, &acknowledged, &finished] {
      (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Half-closing the write side lets the server see end of input; the peer then waits for a
      // one-byte acknowledgement, which a rejected message must never receive.
      shutdown(fd, SHUT_WR);
      char ack = 0;
      if (recv(fd, &ack, 1, 0) == 1) ++acknowledged;
      close(fd);
      ++finished;
    });
  }
  // The loop must keep turning while they end: the launcher answers them from it.
  EXPECT_TRUE(spin_until([&] { return finished.load() == 4; }, std::chrono::seconds(10)));
  for (auto& t : peers) t.join();
  EXPECT_EQ(acknowledged.load(), 0) << "a malformed hand-over was acknowledged";
  EXPECT_EQ(handovers, 0);

  // A real hand-over is still served while the idle peer hangs on.
  const std::string good = shell::encode_handover({{"ironvale-launcher"}, "/"});
  auto second = std::async(std::launch::async, [&] { return shell_linux::single_instance_gate(name, good); });
  // Reaching exactly 1 also confirms that none of the four bad peers was counted before this good
  // message.
  ASSERT_TRUE(spin_until([&] { return handovers == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(second.get().handed_over);
  close(idle);
}

TEST(SingleInstance, ANameNobodyServesIsTakenOver) {
  const std::string name = unique_name("stale");
  {
    const auto first = shell_linux::single_instance_gate(name, "x");
    ASSERT_GE(first.listen_fd, 0);
    // Only the descriptor is closed, with no other teardown, as a process that died would leave
    // it.
    close(first.listen_fd);  // the first instance died
  }
  const auto next = shell_linux::single_instance_gate(name, "x");
  EXPECT_GE(next.listen_fd, 0);
  EXPECT_FALSE(next.handed_over);
  // Releases the name so later runs start from nothing.
  close(next.listen_fd);
}

}  // namespace
}  // namespace ironvale
