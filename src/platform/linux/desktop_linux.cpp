#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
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
  // It reads and writes the null device, so nothing it prints lands in the --stdio protocol.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program, &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return fail(std::string("xdg-open: ") + std::strerror(rc));
  // xdg-open hands the URL over and ends at once, unless it found nothing to open it with; a
  // browser it starts itself may keep it running, and then it has succeeded so far.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status))
        return fail("No se pudo abrir la URL: xdg-open termino con el codigo " + std::to_string(WEXITSTATUS(status)) + ".");
      return fail("No se pudo abrir la URL: xdg-open termino por la senal " + std::to_string(WTERMSIG(status)) + ".");
    }
    if (done < 0 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running: reap it in the background; the browser it started lives on independently.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace ironvale::platform
