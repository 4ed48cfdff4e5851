#pragma once
// A started program's standard handles on the null device, and an attribute list that lets it
// inherit those two handles and no other of ours: nothing it prints may land in our output,
// which may be the page protocol of --stdio.
#include <windows.h>

#include <vector>

#include "common/result.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform::win {

class NullStdHandles {
 public:
  NullStdHandles() = default;
  NullStdHandles(const NullStdHandles&) = delete;
  NullStdHandles& operator=(const NullStdHandles&) = delete;
  ~NullStdHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    for (HANDLE h : handles_)
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }

  // Opens the null device and fills `startup` (STARTF_USESTDHANDLES and the handle list); the
  // caller passes EXTENDED_STARTUPINFO_PRESENT and bInheritHandles TRUE to CreateProcessW.
  Status prepare(STARTUPINFOEXW& startup) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handles_[0] = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    handles_[1] = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (handles_[0] == INVALID_HANDLE_VALUE || handles_[1] == INVALID_HANDLE_VALUE) return fail(system_message(GetLastError()));
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(system_message(GetLastError()));
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, sizeof handles_, nullptr, nullptr))
      return fail(system_message(GetLastError()));
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles_[0];
    startup.StartupInfo.hStdOutput = handles_[1];
    startup.StartupInfo.hStdError = handles_[1];
    startup.lpAttributeList = list_;
    return {};
  }

 private:
  HANDLE handles_[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace ironvale::platform::win
