#include "shell_windows/instance.h"

#include <memory>

#include "shell/instance.h"

namespace ironvale::shell_windows {

namespace {

constexpr wchar_t kInstanceClass[] = L"IronvaleLauncherInstance";
// Marks a WM_COPYDATA as our hand-over ("IVHO").
constexpr ULONG_PTR kHandoverTag = 0x4948564f;

struct Server {
  std::function<void()> on_handover;
};

LRESULT CALLBACK instance_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  } else if (msg == WM_COPYDATA) {
    auto* server = reinterpret_cast<Server*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!server || !data || data->dwData != kHandoverTag || !data->lpData || data->cbData > shell::kMaxHandoverBytes)
      return FALSE;
    const std::string_view bytes(static_cast<const char*>(data->lpData), data->cbData);
    if (!shell::decode_handover(bytes)) return FALSE;
    // Answered first, so the other start can leave; the window comes forward afterwards.
    ReplyMessage(TRUE);
    server->on_handover();
    return TRUE;
  }
  (void)wp;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

Gate single_instance_gate(const std::wstring& name, const std::string& message) {
  // "Local\": one namespace per logon session.
  const std::wstring mutex_name = L"Local\\" + name;
  for (int attempt = 0; attempt < 40; ++attempt) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex) return {};
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {mutex, false};
    CloseHandle(mutex);
    // The other instance may have made its mutex but not its window yet.
    if (HWND other = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, name.c_str())) {
      DWORD pid = 0;
      GetWindowThreadProcessId(other, &pid);
      // Lets the running instance bring its window to the foreground on our behalf.
      AllowSetForegroundWindow(pid);
      COPYDATASTRUCT data{kHandoverTag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 3000, &answer) &&
          answer == TRUE)
        return {nullptr, true};
      return {};
    }
    Sleep(50);
  }
  return {};
}

HWND serve_handovers(const std::wstring& name, std::function<void()> on_handover) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &instance_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kInstanceClass;
  RegisterClassExW(&wc);
  // Lives as long as the process.
  auto* server = new Server{std::move(on_handover)};
  HWND hwnd = CreateWindowExW(0, kInstanceClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, server);
  if (!hwnd) {
    delete server;
    return nullptr;
  }
  // A second start may run at a lower integrity level than this one.
  ChangeWindowMessageFilterEx(hwnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return hwnd;
}

}  // namespace ironvale::shell_windows
