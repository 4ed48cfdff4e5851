/*
 * Starts another program and returns without waiting for it. An elevated request goes through
 * ShellExecuteExW with the runas verb and the quoted, joined arguments. Any other request builds
 * one command line from the quoted program and its arguments and calls CreateProcessW, with the
 * standard handles on the null device. The new process and thread handles are closed at once.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/windows/null_std_handles.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {

// The quoting that CommandLineToArgvW and the C runtime undo, so each argument arrives as sent.
std::wstring quote_argument(const std::wstring& arg) {
  // An empty argument is still quoted, so it arrives as "" instead of vanishing; one without
  // blanks or quotes passes unchanged.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Backslashes before a quote are doubled, plus one to escape the quote itself: \" becomes
      // \\\".
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      // Backslashes not followed by a quote are taken literally, so they stay as they are.
      out.append(backslashes, L'\\');
      out.push_back(*it);
    }
  }
  out.push_back(L'"');
  return out;
}

std::wstring joined_arguments(const ProcessRequest& request) {
  std::wstring out;
  for (const auto& a : request.arguments) {
    if (!out.empty()) out.push_back(L' ');
    out += quote_argument(win::widen(a));
  }
  return out;
}

}  // namespace

Status start_process(const ProcessRequest& request) {
  const std::wstring program = request.program.wstring();
  const std::wstring arguments = joined_arguments(request);
  if (request.elevated) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return fail(win::system_message(GetLastError()));
    return {};
  }
  std::wstring command_line = quote_argument(program);
  if (!arguments.empty()) command_line += L" " + arguments;
  STARTUPINFOEXW startup{};
  win::NullStdHandles null_handles;
  if (auto ok = null_handles.prepare(startup); !ok) return ok;
  PROCESS_INFORMATION info{};
  // Inheritance is on, as prepare requires, but its handle list limits it to the two null-device
  // handles.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info))
    return fail(win::system_message(GetLastError()));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

InstallerStart installer_start_style() { return InstallerStart::powershell; }

}  // namespace ironvale::platform
