#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/desktop.h"

extern char** environ;

namespace ironvale::platform {

Status open_with_system(const std::string& url) {
  // xdg-open is started directly with the URL as its single argument: no shell ever
  // sees the text, so nothing in it can become a command.
  char program[] = "xdg-open";
  std::string arg = url;
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) return fail(std::string("xdg-open: ") + std::strerror(rc));
  // Reap it in the background; the browser it starts lives on independently.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace ironvale::platform
