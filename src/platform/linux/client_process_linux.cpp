// A Windows game client on Linux runs through Wine: `wine <Wow.exe>` started directly, never
// through a shell, in its own session, with the client folder as its working directory and the
// null device as its standard streams.
//
// The client is started as a grandchild: its parent exits at once, so the client belongs to the
// system's reaper and never lingers as a zombie of ours, and the launcher never waits for it.
// Its state comes from a pidfd opened before the client may run, so a recycled process id can
// never be mistaken for it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/client_process.h"

namespace ironvale::platform {

namespace {

constexpr std::intptr_t kNone = -1;
constexpr unsigned kCloseRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC

constexpr std::string_view kNoWineText =
    "No se encontro Wine, necesario para iniciar el cliente de WoW en Linux. Instala Wine (por ejemplo, el paquete "
    "\"wine\" de tu distribucion) o indica su ruta en la variable de entorno WINE.";

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool is_executable_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string env_value(const Context& context, const std::string& name) {
  const auto it = context.environment.find(name);
  return it == context.environment.end() ? std::string() : it->second;
}

// `name` as a path when it holds a slash, else the first executable of that name on PATH.
std::optional<std::string> find_program(const Context& context, const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  std::string search = env_value(context, "PATH");
  if (search.empty()) search = "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= search.size()) {
    std::size_t end = search.find(':', begin);
    if (end == std::string::npos) end = search.size();
    const std::string dir = search.substr(begin, end - begin);
    // An empty entry would mean the current folder: never look there for the program we run.
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

Result<std::string> find_wine(const Context& context) {
  const std::string chosen = env_value(context, "WINE");
  if (auto found = find_program(context, chosen.empty() ? std::string("wine") : chosen)) return *found;
  if (!chosen.empty()) return fail(std::string(kNoWineText) + " (WINE=" + chosen + ")");
  return fail(std::string(kNoWineText));
}

// The context's environment; with a DXVK d3d9.dll beside the client, Wine is told to load it
// before its own Direct3D 9.
std::vector<std::string> client_environment(const Context& context, const fs::path& folder) {
  std::error_code ec;
  const bool dxvk = fs::is_regular_file(folder / "d3d9.dll", ec);
  std::vector<std::string> out;
  std::string overrides;
  for (const auto& [name, value] : context.environment) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
      continue;
    if (name == "WINEDLLOVERRIDES" && dxvk) {
      overrides = value;
      continue;
    }
    out.push_back(name + "=" + value);
  }
  if (dxvk) out.push_back("WINEDLLOVERRIDES=" + (overrides.empty() ? std::string() : overrides + ";") + "d3d9=n,b");
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool read_exact(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Ends a forked helper at once: nothing of the parent's (its unflushed output, which may be
// the page protocol, or a sanitizer's exit work) runs again in the copy.
[[noreturn]] void leave_fork(int code) {
  ::syscall(SYS_exit_group, code);
  __builtin_unreachable();
}

// Runs in the forked grandchild: only async-signal-safe calls until execve.
[[noreturn]] void become_client(int report, int go, const char* folder, const char* program, char* const argv[],
                                char* const envp[]) {
  ::setsid();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction plain{};
  plain.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
  // Nothing runs until the launcher holds a pidfd on this process.
  char token = 0;
  ssize_t got = 0;
  while ((got = ::read(go, &token, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) leave_fork(127);  // the launcher went away before the start was complete
#ifdef SYS_close_range
  // No descriptor of the launcher's reaches the client.
  ::syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec);
#endif
  int error = 0;
  if (::chdir(folder) != 0) {
    error = errno;
  } else {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) {
      error = errno;
    } else {
      if (null > 2) ::close(null);
      ::execve(program, argv, envp);
      error = errno;
    }
  }
  write_all(report, &error, sizeof error);
  leave_fork(127);
}

}  // namespace

struct ClientProcessAccess {
  static ClientProcess make(pid_t pid, int pidfd) {
    ClientProcess process;
    process.pid_ = static_cast<std::uint32_t>(pid);
    process.process_ = pidfd;
    return process;
  }
};

ClientProcess::State ClientProcess::state() const {
  if (pid_ == 0) return State::unknown;
  if (process_ != kNone) {
    pollfd watch{static_cast<int>(process_), POLLIN, 0};
    const int ready = ::poll(&watch, 1, 0);
    if (ready < 0) return State::unknown;
    return ready > 0 ? State::ended : State::running;
  }
  // Without pidfds (kernels before 5.3) the id is all there is.
  if (::kill(static_cast<pid_t>(pid_), 0) == 0) return State::running;
  return errno == ESRCH ? State::ended : State::unknown;
}

void ClientProcess::release() {
  if (process_ != kNone) ::close(static_cast<int>(process_));
  process_ = kNone;
  thread_ = kNone;
  pid_ = 0;
}

Result<ClientProcess> start_client(const Context& context, const fs::path& executable, const fs::path& folder) {
  auto wine = find_wine(context);
  if (!wine) return fail(wine.error());
  std::error_code ec;
  const fs::path program_path = fs::absolute(executable, ec);
  if (ec) return fail(ec.message());
  // Wine would start and only then find nothing to run.
  if (!fs::is_regular_file(program_path, ec)) return fail(errno_text(ENOENT));
  std::vector<std::string> args{*wine, program_path.string()};
  std::vector<std::string> env = client_environment(context, folder);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const std::string folder_text = folder.string();

  int report_pipe[2], go_pipe[2];
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
  Fd report_read{report_pipe[0]}, report_write{report_pipe[1]};
  if (::pipe2(go_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
  Fd go_read{go_pipe[0]}, go_write{go_pipe[1]};

  const pid_t middle = ::fork();
  if (middle < 0) return fail(errno_text(errno));
  if (middle == 0) {
    ::close(report_pipe[0]);
    ::close(go_pipe[1]);
    const pid_t client = ::fork();
    if (client == 0)
      become_client(report_pipe[1], go_pipe[0], folder_text.c_str(), argv[0], argv.data(), envp.data());
    const int error = client < 0 ? errno : 0;
    const pid_t reported = client < 0 ? 0 : client;
    write_all(report_pipe[1], &reported, sizeof reported);
    if (client < 0) write_all(report_pipe[1], &error, sizeof error);
    leave_fork(0);
  }
  report_write.reset();
  go_read.reset();
  pid_t client = 0;
  const bool got_pid = read_exact(report_read.fd, &client, sizeof client);
  // The middle process exits at once; this wait is over in microseconds.
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!got_pid || client <= 0) {
    int error = 0;
    if (read_exact(report_read.fd, &error, sizeof error)) return fail(errno_text(error));
    return fail(errno_text(ECHILD));
  }
  const int pidfd = open_pidfd(client);
  const char go = 1;
  write_all(go_write.fd, &go, 1);
  go_write.reset();
  int error = 0;
  if (read_exact(report_read.fd, &error, sizeof error)) {
    if (pidfd >= 0) ::close(pidfd);
    return fail(errno_text(error));
  }
  return ClientProcessAccess::make(client, pidfd);
}

}  // namespace ironvale::platform
