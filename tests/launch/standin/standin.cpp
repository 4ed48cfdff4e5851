// A stand-in for a game client's login screen, for the launch and automatic-login tests.
//
// The launcher starts a client with no arguments, so everything the test wants from this program
// comes from `standin.json` beside the executable (every key optional):
//   window_delay_ms          pause before the window opens (default 0)
//   no_window                never open a window (default false)
//   crash_with_d3d9          exit at once when d3d9.dll lies beside the executable (default true)
//   crash_exit_code          the exit code of that crash (default 0: a crash need not say so)
//   signal_file              written into Logs/ once the login screen is drawn (default
//                            "GlueXML.log"; "" writes none)
//   signal_delay_ms          pause between the first paint and the signal (default 300)
//   expected_password        on Enter, Logs/connection.log is written when the password field
//                            holds exactly this text
//   expected_account         when present, the account field must hold it too
//   connect_from_enter       the first Enter (counting from 1) that may connect (default 1)
//   steal_focus_after_chars  after that many characters reached the window, another window of
//                            this program takes the foreground and keeps it (default 0: never)
//   exit_after_ms            exit on its own after that long (default 0: never)
//   events_file              where events go, beside the executable (default standin-events.jsonl)
// A file named `standin.quit` appearing beside the executable also ends it.
//
// Events are JSON lines, each appended and flushed on its own so a reader never sees half a
// line: started, crashed, window, painted, signal, key, char, click, focus_given_away, enter,
// connected, exit.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::wstring g_folder;  // with a trailing backslash
json g_settings = json::object();
std::wstring g_events_path;

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <typename T>
T setting(const char* key, T fallback) {
  auto it = g_settings.find(key);
  if (it == g_settings.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fallback;
  }
}

void record(json event) {
  event["t"] = GetTickCount64();
  std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  HANDLE file = CreateFileW(g_events_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

bool file_exists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void write_logs_file(const std::wstring& name, const std::string& text) {
  std::wstring logs = g_folder + L"Logs";
  CreateDirectoryW(logs.c_str(), nullptr);
  std::wstring path = logs + L"\\" + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// The account name the launcher pre-fills: `SET accountName "..."` in WTF/Config.wtf.
std::string prefilled_account() {
  std::ifstream in((g_folder + L"WTF\\Config.wtf").c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "SET accountName \"";
    if (line.rfind(key, 0) != 0) continue;
    auto end = line.find('"', key.size());
    if (end != std::string::npos) return line.substr(key.size(), end - key.size());
  }
  return {};
}

const char* std_handle_type(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

// The login screen's state.
struct Field {
  std::string text;
  bool selected = false;  // everything selected: the next key replaces or deletes it
};
Field g_account;
Field g_password;
Field* g_focus = &g_password;
bool g_shift = false, g_control = false, g_alt = false;
wchar_t g_high_surrogate = 0;
bool g_packet_pending = false;  // the key before the next WM_CHAR was a Unicode event
int g_chars_received = 0;
int g_enters = 0;
bool g_focus_given_away = false;
HWND g_main = nullptr;
HWND g_thief = nullptr;
bool g_painted = false;

const char* field_name(const Field* field) { return field == &g_account ? "account" : "password"; }

constexpr UINT_PTR kSignalTimer = 1;
constexpr UINT kRestealMessage = WM_APP + 1;

void give_focus_away() {
  g_focus_given_away = true;
  g_thief = CreateWindowExW(WS_EX_TOPMOST, L"IronvaleStandinThief", L"Otra ventana", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320,
                            200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(g_thief);
  SetFocus(g_thief);
  record({{"event", "focus_given_away"}, {"foreground_is_thief", GetForegroundWindow() == g_thief}});
}

void type_character(char32_t c, const char* source) {
  ++g_chars_received;
  std::string text;
  append_utf8(text, c);
  if (g_focus->selected) {
    g_focus->text.clear();
    g_focus->selected = false;
  }
  g_focus->text += text;
  record({{"event", "char"}, {"source", source}, {"code", static_cast<unsigned>(c)}, {"text", text}, {"field", field_name(g_focus)}});
  InvalidateRect(g_main, nullptr, TRUE);
  int steal_after = setting<int>("steal_focus_after_chars", 0);
  if (steal_after > 0 && g_chars_received >= steal_after && !g_focus_given_away) give_focus_away();
}

void delete_in_field() {
  if (g_focus->selected || !g_focus->text.empty()) {
    if (g_focus->selected) {
      g_focus->text.clear();
    } else {
      // Remove the last UTF-8 sequence.
      while (!g_focus->text.empty() && (static_cast<unsigned char>(g_focus->text.back()) & 0xC0) == 0x80) g_focus->text.pop_back();
      if (!g_focus->text.empty()) g_focus->text.pop_back();
    }
  }
  g_focus->selected = false;
}

void press_enter() {
  ++g_enters;
  std::string expected = setting<std::string>("expected_password", std::string{});
  bool password_ok = !expected.empty() && g_password.text == expected;
  bool account_ok = true;
  if (g_settings.contains("expected_account")) account_ok = g_account.text == setting<std::string>("expected_account", std::string{});
  bool allowed = g_enters >= setting<int>("connect_from_enter", 1);
  bool connects = password_ok && account_ok && allowed;
  record({{"event", "enter"},
          {"number", g_enters},
          {"account", g_account.text},
          {"password", g_password.text},
          {"password_ok", password_ok},
          {"account_ok", account_ok},
          {"connects", connects}});
  if (connects) {
    write_logs_file(L"connection.log", "connecting\n");
    record({{"event", "connected"}});
  }
}

// A key that reaches the window: modifiers are tracked from the key events themselves, because a
// scan-code event may carry no virtual key at all.
void key_event(WPARAM wparam, LPARAM lparam, bool down) {
  UINT scan = (static_cast<UINT>(lparam) >> 16) & 0xFF;
  bool extended = (lparam >> 24) & 1;
  UINT vk = static_cast<UINT>(wparam);
  bool had_virtual_key = vk != 0;
  if (!had_virtual_key) vk = MapVirtualKeyW(scan | (extended ? 0xE000 : 0), MAPVK_VSC_TO_VK_EX);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) vk = VK_MENU;
  if (vk == VK_PACKET) {
    if (down) g_packet_pending = true;
    return;
  }
  if (down) record({{"event", "key"}, {"vk", vk}, {"scan", scan}, {"message_vk", static_cast<unsigned>(wparam)}});
  switch (vk) {
    case VK_SHIFT: g_shift = down; return;
    case VK_CONTROL: g_control = down; return;
    case VK_MENU: g_alt = down; return;
    default: break;
  }
  if (!down) return;
  if (vk == VK_RETURN) {
    press_enter();
    return;
  }
  if (vk == VK_DELETE || vk == VK_BACK) {
    delete_in_field();
    InvalidateRect(g_main, nullptr, TRUE);
    return;
  }
  if (g_control && vk == 'A') {
    g_focus->selected = true;
    return;
  }
  // With a virtual key the system's own translation sends WM_CHAR; without one nothing will, so
  // the character comes from the layout and the shift state seen so far.
  if (had_virtual_key || g_control || g_alt) return;
  BYTE state[256] = {};
  if (g_shift) state[VK_SHIFT] = 0x80;
  wchar_t buffer[8] = {};
  int count = ToUnicode(vk, scan, state, buffer, 8, 0);
  if (count == 1 && buffer[0] >= 0x20) type_character(buffer[0], "scancode");
}

void char_event(WPARAM wparam) {
  wchar_t unit = static_cast<wchar_t>(wparam);
  const char* source = g_packet_pending ? "unicode" : "key";
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    g_high_surrogate = unit;
    return;
  }
  g_packet_pending = false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (g_high_surrogate != 0) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(g_high_surrogate) - 0xD800) << 10) + (unit - 0xDC00);
      g_high_surrogate = 0;
      type_character(c, source);
    }
    return;
  }
  g_high_surrogate = 0;
  if (unit < 0x20 || unit == 0x7F) return;  // Enter, Backspace, Ctrl+letters: handled as keys
  type_character(unit, source);
}

void click_event(HWND window, LPARAM lparam) {
  RECT client{};
  GetClientRect(window, &client);
  int y = static_cast<short>(HIWORD(lparam));
  double fraction = client.bottom > 0 ? static_cast<double>(y) / client.bottom : 0.0;
  const char* target = "none";
  if (fraction > 0.47 && fraction < 0.56) {
    g_focus = &g_account;
    target = "account";
  } else if (fraction >= 0.56 && fraction < 0.65) {
    g_focus = &g_password;
    target = "password";
  }
  record({{"event", "click"}, {"fraction", fraction}, {"x", static_cast<short>(LOWORD(lparam))}, {"y", y},
          {"client_height", client.bottom}, {"field", target}});
}

void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetTextColor(dc, RGB(230, 200, 120));
  SetBkMode(dc, TRANSPARENT);
  std::wstring account = L"Cuenta: " + wide(g_account.text);
  std::wstring password = L"Contraseña: " + std::wstring(g_password.text.empty() ? 0 : 8, L'*');
  TextOutW(dc, client.right / 3, static_cast<int>(client.bottom * 0.515), account.c_str(), static_cast<int>(account.size()));
  TextOutW(dc, client.right / 3, static_cast<int>(client.bottom * 0.605), password.c_str(), static_cast<int>(password.size()));
  EndPaint(window, &ps);
  if (!g_painted) {
    g_painted = true;
    record({{"event", "painted"}});
    SetTimer(window, kSignalTimer, static_cast<UINT>(setting<int>("signal_delay_ms", 300)), nullptr);
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_TIMER:
      if (wparam == kSignalTimer) {
        KillTimer(window, kSignalTimer);
        std::string name = setting<std::string>("signal_file", "GlueXML.log");
        if (!name.empty()) {
          write_logs_file(wide(name), "login screen drawn\n");
          record({{"event", "signal"}, {"file", name}});
        }
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      key_event(wparam, lparam, true);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      key_event(wparam, lparam, false);
      return 0;
    case WM_CHAR:
      char_event(wparam);
      return 0;
    case WM_LBUTTONDOWN:
      click_event(window, lparam);
      return 0;
    case WM_ACTIVATE:
      // Once it gave the foreground away, it keeps giving it away.
      if (LOWORD(wparam) != WA_INACTIVE && g_focus_given_away) PostMessageW(window, kRestealMessage, 0, 0);
      break;
    case kRestealMessage:
      if (g_thief != nullptr) SetForegroundWindow(g_thief);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK thief_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN || message == WM_CHAR) {
    record({{"event", "stray"}, {"message", message}, {"code", static_cast<unsigned>(wparam)}});
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void load_settings() {
  std::ifstream in((g_folder + L"standin.json").c_str(), std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object()) g_settings = std::move(parsed);
}

// Ends the program on its own schedule even without a window.
DWORD WINAPI quit_watch(void*) {
  ULONGLONG exit_after = static_cast<ULONGLONG>(setting<long long>("exit_after_ms", 0));
  ULONGLONG begin = GetTickCount64();
  for (;;) {
    if (file_exists(g_folder + L"standin.quit") || (exit_after > 0 && GetTickCount64() - begin >= exit_after)) {
      record({{"event", "exit"}, {"reason", "asked"}});
      ExitProcess(0);
    }
    Sleep(50);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  wchar_t module[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
  g_folder.assign(module, length);
  g_folder.erase(g_folder.find_last_of(L"\\/") + 1);
  load_settings();
  g_events_path = g_folder + wide(setting<std::string>("events_file", "standin-events.jsonl"));

  wchar_t cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(static_cast<DWORD>(std::size(cwd)), cwd);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv != nullptr) LocalFree(argv);
  wchar_t overrides[1024] = {};
  DWORD overrides_length = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, static_cast<DWORD>(std::size(overrides)));
  record({{"event", "started"},
          {"pid", GetCurrentProcessId()},
          {"cwd", utf8(cwd)},
          {"argc", argc},
          {"command_line", utf8(GetCommandLineW())},
          {"winedlloverrides", overrides_length > 0 && overrides_length < std::size(overrides) ? utf8(overrides) : std::string{}},
          {"stdin", std_handle_type(STD_INPUT_HANDLE)},
          {"stdout", std_handle_type(STD_OUTPUT_HANDLE)},
          {"stderr", std_handle_type(STD_ERROR_HANDLE)}});

  if (setting<bool>("crash_with_d3d9", true) && file_exists(g_folder + L"d3d9.dll")) {
    int code = setting<int>("crash_exit_code", 0);
    record({{"event", "crashed"}, {"code", code}});
    return code;
  }

  CreateThread(nullptr, 0, quit_watch, nullptr, 0, nullptr);

  if (setting<bool>("no_window", false)) {
    for (;;) Sleep(1000);
  }
  Sleep(static_cast<DWORD>(setting<int>("window_delay_ms", 0)));

  g_account.text = prefilled_account();
  g_focus = g_account.text.empty() ? &g_account : &g_password;

  WNDCLASSW main_class{};
  main_class.lpfnWndProc = window_proc;
  main_class.hInstance = instance;
  main_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main_class.lpszClassName = L"IronvaleStandin";
  RegisterClassW(&main_class);
  WNDCLASSW thief_class{};
  thief_class.lpfnWndProc = thief_proc;
  thief_class.hInstance = instance;
  thief_class.lpszClassName = L"IronvaleStandinThief";
  RegisterClassW(&thief_class);

  g_main = CreateWindowExW(0, L"IronvaleStandin", L"World of Warcraft", WS_OVERLAPPEDWINDOW, 100, 100, 800, 600, nullptr, nullptr,
                           instance, nullptr);
  if (g_main == nullptr) {
    record({{"event", "window_failed"}, {"error", static_cast<unsigned>(GetLastError())}});
    return 2;
  }
  ShowWindow(g_main, SW_SHOW);
  UpdateWindow(g_main);
  SetForegroundWindow(g_main);
  RECT rect{};
  GetWindowRect(g_main, &rect);
  std::ostringstream handle;
  handle << "0x" << std::hex << reinterpret_cast<UINT_PTR>(g_main);
  record({{"event", "window"},
          {"hwnd", handle.str()},
          {"rect", {rect.left, rect.top, rect.right, rect.bottom}},
          {"account", g_account.text},
          {"focus", field_name(g_focus)}});

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  record({{"event", "exit"}, {"reason", "window closed"}});
  return 0;
}
