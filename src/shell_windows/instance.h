#pragma once
// One launcher per logon session, user and settings folder: a named mutex decides, and the
// running instance is found through a message-only window of the same name, which takes the
// hand-over as WM_COPYDATA.
#include <windows.h>

#include <functional>
#include <string>

namespace ironvale::shell_windows {

struct Gate {
  HANDLE mutex = nullptr;    // held by this process while it is the instance
  bool handed_over = false;  // another instance took the hand-over: exit with code 0
};

// Tries to become the instance called `name`; when one already runs, hands it `message`.
// When the running instance cannot be reached, start-up continues as a new instance.
Gate single_instance_gate(const std::wstring& name, const std::string& message);

// Serves later starts: each well-formed hand-over is reported through `on_handover` on the
// event-loop thread. Returns the message-only window, or nullptr.
HWND serve_handovers(const std::wstring& name, std::function<void()> on_handover);

}  // namespace ironvale::shell_windows
