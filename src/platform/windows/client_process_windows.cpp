/*
 * Starts a client executable as a new Windows process and keeps its raw process and thread handles
 * as integers, with -1 meaning none. start_client resolves the executable to an absolute path when
 * it can, quotes it as the whole command line, and lets win::NullStdHandles prepare the extended
 * startup info before CreateProcessW. ClientProcessAccess then copies the pid and both handles
 * into a ClientProcess. state() reads the exit code and confirms it with a zero-timeout wait;
 * release() closes both handles and clears the pid.
 */
#include <windows.h>

#include <string>
#include <system_error>
#include <utility>

#include "platform/client_process.h"
#include "platform/windows/null_std_handles.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {

// Marker for an empty handle slot; close() and state() compare against it.
constexpr std::intptr_t kNone = -1;

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Closes at most once: the slot is reset to kNone, so a second call on the same slot does nothing.
void close(std::intptr_t& handle) {
  if (handle != kNone) CloseHandle(as_handle(handle));
  handle = kNone;
}

// Keeps a path with spaces as one argument, e.g. C:\Games\My Client\client.exe becomes
// "C:\Games\My Client\client.exe".
std::wstring quoted(const std::wstring& program) { return L"\"" + program + L"\""; }

}  // namespace

// Fills a ClientProcess's private fields from the result of CreateProcessW; release() is what
// later closes both handles.
struct ClientProcessAccess {
  static ClientProcess make(const PROCESS_INFORMATION& info) {
    ClientProcess process;
    process.pid_ = info.dwProcessId;
    process.process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    process.thread_ = reinterpret_cast<std::intptr_t>(info.hThread);
    return process;
  }
};

// Reports unknown when there is no handle or the exit code cannot be read.
ClientProcess::State ClientProcess::state() const {
  if (process_ == kNone) return State::unknown;
  DWORD code = 0;
  if (!GetExitCodeProcess(as_handle(process_), &code)) return State::unknown;
  if (code != STILL_ACTIVE) return State::ended;
  // A client that ended with the code 259 reads like one still running; its handle knows.
  return WaitForSingleObject(as_handle(process_), 0) == WAIT_OBJECT_0 ? State::ended : State::running;
}

// Leaves the object like an empty one, so state() then reports unknown.
void ClientProcess::release() {
  close(thread_);
  close(process_);
  pid_ = 0;
}

Result<ClientProcess> start_client(const Context&, const fs::path& executable, const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(executable, ec);
  // If fs::absolute fails, the path is used as given.
  const std::wstring program = (ec ? executable : absolute).wstring();
  std::wstring command_line = quoted(program);
  const std::wstring directory = folder.wstring();
  STARTUPINFOEXW startup{};
  win::NullStdHandles null_handles;
  if (auto ok = null_handles.prepare(startup); !ok) return fail(ok.error());
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence data() on a non-const string. TRUE lets
  // the child inherit handles, and EXTENDED_STARTUPINFO_PRESENT makes the system read startup as
  // the STARTUPINFOEXW that null_handles prepared.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      directory.c_str(), &startup.StartupInfo, &info))
    return fail(win::system_message(GetLastError()));
  return ClientProcessAccess::make(info);
}

}  // namespace ironvale::platform
