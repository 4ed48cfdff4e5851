#pragma once
// One launcher per user and settings folder, found through an abstract Unix socket named
// after the application. It needs no session bus, leaves no file behind when the process
// dies, and both ends check that the other runs as the same user.
#include <functional>
#include <string>

namespace ironvale::shell_linux {

struct Gate {
  int listen_fd = -1;        // this process is the instance; -1 when it could not listen
  bool handed_over = false;  // another instance took the hand-over: exit with code 0
};

// Tries to become the instance called `name`; when one already runs, hands it `message`.
// When the running instance cannot be reached, start-up continues as a new instance.
Gate single_instance_gate(const std::string& name, const std::string& message);

// Serves later starts on the GLib main loop: each well-formed hand-over from the same user
// is acknowledged and then reported through `on_handover`.
void serve_handovers(int listen_fd, std::function<void()> on_handover);

}  // namespace ironvale::shell_linux
