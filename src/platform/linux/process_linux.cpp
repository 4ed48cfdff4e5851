#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

#include "common/text.h"
#include "platform/process.h"

extern char** environ;

namespace ironvale::platform {

Status start_process(const ProcessRequest& request) {
  std::vector<std::string> args;
  std::string file;
  if (request.elevated) {
    // pkexec asks the desktop's authentication agent, as the UAC prompt does on Windows.
    file = "pkexec";
    args = {file, path_to_utf8(request.program)};
  } else {
    file = path_to_utf8(request.program);
    args = {file};
  }
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The program reads and writes the null device: nothing it prints may land in our own
  // standard output, which may be the page protocol of --stdio.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = file.find('/') == std::string::npos
                     ? posix_spawnp(&pid, file.c_str(), &files, &attr, argv.data(), environ)
                     : posix_spawn(&pid, file.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::error_code(rc, std::generic_category()).message());
  // Nobody waits for the program; a reaper keeps it from lingering as a zombie while we run.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

InstallerStart installer_start_style() { return InstallerStart::direct; }

}  // namespace ironvale::platform
