// ironvale-winprobe.exe: reads and drives windows from the Win32 side for the window checks
// under Wine, where the X server's view of a window can differ from the program's own.
//   rect CLASS              "x y w h visible toolwindow" of the top-level window of CLASS
//   client CLASS            "x y w h" of its client area, in screen coordinates
//   move CLASS X Y | resize CLASS W H | close CLASS
//   menu                    "x y w h" of the open popup menu
//   foreground              the class of the foreground window
//   tray-rect               "x y w h" of the launcher's notification icon
//   box TITLE SECONDS       waits for a message box titled TITLE, prints its text, presses OK
//   copydata TAG TEXT       sends TEXT (C escapes \n \0 \xHH) as WM_COPYDATA with dwData TAG
//                           to the launcher's instance window; prints the answer
// Exit code 0 on success, 1 when the window was not found.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows/win_text.h"

namespace {

using ironvale::platform::win::narrow;
using ironvale::platform::win::widen;


void print_rect(const RECT& r) { std::printf("%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top); }

HWND find_top(const wchar_t* cls) { return FindWindowW(cls, nullptr); }

struct BoxSearch {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK find_box(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<BoxSearch*>(lp);
  wchar_t cls[64] = L"", title[256] = L"";
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 256);
  if (std::wstring(cls) == L"#32770" && s->title == title && IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK longest_static(HWND child, LPARAM lp) {
  auto* text = reinterpret_cast<std::wstring*>(lp);
  wchar_t cls[64] = L"";
  GetClassNameW(child, cls, 64);
  if (std::wstring(cls) != L"Static") return TRUE;
  const int n = GetWindowTextLengthW(child);
  std::wstring t(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(child, t.data(), n + 1);
  t.resize(static_cast<size_t>(n));
  if (t.size() > text->size()) *text = t;
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc < 2) return 2;
  const std::wstring cmd = argv[1];
  if (cmd == L"rect" && argc == 3) {
    HWND w = find_top(argv[2]);
    if (!w) return 1;
    RECT r{};
    GetWindowRect(w, &r);
    print_rect(r);
    std::printf(" %d %d\n", IsWindowVisible(w) ? 1 : 0, (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) ? 1 : 0);
    return 0;
  }
  if (cmd == L"client" && argc == 3) {
    HWND w = find_top(argv[2]);
    if (!w) return 1;
    RECT r{};
    GetClientRect(w, &r);
    MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
    print_rect(r);
    std::printf("\n");
    return 0;
  }
  if ((cmd == L"move" || cmd == L"resize") && argc == 5) {
    HWND w = find_top(argv[2]);
    if (!w) return 1;
    const int a = _wtoi(argv[3]), b = _wtoi(argv[4]);
    SetWindowPos(w, nullptr, a, b, a, b, SWP_NOZORDER | SWP_NOACTIVATE | (cmd == L"move" ? SWP_NOSIZE : SWP_NOMOVE));
    return 0;
  }
  if (cmd == L"close" && argc == 3) {
    HWND w = find_top(argv[2]);
    return w && PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (cmd == L"menu") {
    HWND w = FindWindowW(L"#32768", nullptr);
    if (!w || !IsWindowVisible(w)) return 1;
    RECT r{};
    GetWindowRect(w, &r);
    print_rect(r);
    std::printf("\n");
    return 0;
  }
  if (cmd == L"foreground") {
    wchar_t cls[128] = L"";
    GetClassNameW(GetForegroundWindow(), cls, 128);
    std::printf("%s\n", narrow(cls).c_str());
    return 0;
  }
  if (cmd == L"tray-rect") {
    HWND owner = find_top(L"IronvaleLauncherTrayOwner");
    if (!owner) return 1;
    NOTIFYICONIDENTIFIER id{sizeof id};
    id.hWnd = owner;
    id.uID = 1;
    RECT r{};
    if (FAILED(Shell_NotifyIconGetRect(&id, &r))) return 1;
    print_rect(r);
    std::printf("\n");
    return 0;
  }
  if (cmd == L"box" && argc == 4) {
    BoxSearch search{argv[2]};
    const DWORD limit = static_cast<DWORD>(_wtoi(argv[3])) * 1000;
    const DWORD begin = GetTickCount();
    while (!search.found && GetTickCount() - begin < limit) {
      EnumWindows(&find_box, reinterpret_cast<LPARAM>(&search));
      if (!search.found) Sleep(100);
    }
    if (!search.found) return 1;
    std::wstring text;
    EnumChildWindows(search.found, &longest_static, reinterpret_cast<LPARAM>(&text));
    std::printf("%s\n", narrow(text).c_str());
    std::fflush(stdout);
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    return 0;
  }
  if (cmd == L"copydata" && argc == 4) {
    HWND w = FindWindowExW(HWND_MESSAGE, nullptr, L"IronvaleLauncherInstance", nullptr);
    if (!w) return 1;
    const std::string in = narrow(argv[3]);
    std::string bytes;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '\\' || i + 1 == in.size()) {
        bytes += in[i];
      } else if (in[i + 1] == 'n') {
        bytes += '\n', ++i;
      } else if (in[i + 1] == '0') {
        bytes += '\0', ++i;
      } else if (in[i + 1] == 'x' && i + 3 < in.size()) {
        bytes += static_cast<char>(std::stoi(in.substr(i + 2, 2), nullptr, 16)), i += 3;
      } else {
        bytes += in[i];
      }
    }
    COPYDATASTRUCT data{static_cast<ULONG_PTR>(std::wcstoull(argv[2], nullptr, 0)), static_cast<DWORD>(bytes.size()),
                        bytes.data()};
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 3000, &answer);
    std::printf("%d\n", static_cast<int>(answer));
    return 0;
  }
  return 2;
}
