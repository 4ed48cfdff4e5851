#pragma once
// A started game client. The launcher never waits for a client and never stops one: it only
// starts it, asks whether it still runs, and lets go of its handles.
#include <cstdint>
#include <filesystem>
#include <utility>

#include "common/result.h"
#include "platform/context.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

class ClientProcess {
 public:
  enum class State { running, ended, unknown };

  ClientProcess() = default;
  ClientProcess(ClientProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)),
        process_(std::exchange(other.process_, -1)),
        thread_(std::exchange(other.thread_, -1)) {}
  ClientProcess& operator=(ClientProcess&& other) noexcept {
    if (this != &other) {
      release();
      pid_ = std::exchange(other.pid_, 0);
      process_ = std::exchange(other.process_, -1);
      thread_ = std::exchange(other.thread_, -1);
    }
    return *this;
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;
  // Releases the handles; the client keeps running.
  ~ClientProcess() { release(); }

  bool empty() const { return pid_ == 0; }
  std::uint32_t id() const { return pid_; }
  // `unknown` when the status query itself fails.
  State state() const;
  void release();

 private:
  friend struct ClientProcessAccess;  // the platform's start_client fills the handles
  std::uint32_t pid_ = 0;
  // Windows: the process and main-thread HANDLEs; Linux: a pidfd (or -1) and unused.
  std::intptr_t process_ = -1;
  std::intptr_t thread_ = -1;
};

// Starts `executable` with `folder` as its working directory, no arguments and its standard
// handles on the null device, never through a shell. Windows runs the program itself; Linux runs
// it through Wine. A failure is the system's text (or, on Linux, what to install).
Result<ClientProcess> start_client(const Context& context, const fs::path& executable, const fs::path& folder);

}  // namespace ironvale::platform
