#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <vector>

#include "common/text.h"
#include "platform/client_desktop.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {

// The window-event hooks call back on the thread that installed them, from its message
// queue; the wait loop and the callback share only this slot. One driver waits at a time.
std::atomic<DWORD> g_awaited_pid{0};
std::atomic<HWND> g_watched_window{nullptr};

HWND to_hwnd(WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }
WindowId to_id(HWND window) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window)); }

std::string last_error_text() { return win::system_message(GetLastError()); }

bool passes(HWND window, DWORD pid) {
  if (!window || pid == 0) return false;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != pid || !IsWindowVisible(window)) return false;
  RECT rect;
  return GetWindowRect(window, &rect) && rect.left < rect.right && rect.top < rect.bottom;
}

void CALLBACK on_window_event(HWINEVENTHOOK, DWORD, HWND window, LONG, LONG, DWORD, DWORD) {
  if (passes(window, g_awaited_pid.load(std::memory_order_acquire)))
    g_watched_window.store(window, std::memory_order_release);
}

struct EnumSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK on_top_level_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<EnumSearch*>(data);
  if (!passes(window, search->pid)) return TRUE;
  search->found = window;
  return FALSE;
}

std::int64_t file_time_value(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

INPUT key_input(std::uint32_t scan_code, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = 0;
  input.ki.wScan = static_cast<WORD>(scan_code);
  input.ki.dwFlags = flags;
  return input;
}

Status send(INPUT* inputs, UINT count) {
  if (SendInput(count, inputs, sizeof(INPUT)) != count) return fail(last_error_text());
  return {};
}

class WinLogsWatcher : public LogsWatcher {
 public:
  // The first request goes out at once: a folder handle records changes only from its first
  // ReadDirectoryChangesW on, and the client can write connection.log while the Enter key is
  // still being delivered, before anyone waits.
  WinLogsWatcher(HANDLE folder, HANDLE event) : folder_(folder), event_(event), buffer_(65'536 / sizeof(DWORD), 0) {
    arm();
  }
  ~WinLogsWatcher() override {
    finish_pending();
    CloseHandle(event_);
    CloseHandle(folder_);
  }
  WinLogsWatcher(const WinLogsWatcher&) = delete;
  WinLogsWatcher& operator=(const WinLogsWatcher&) = delete;

  // A request left waiting when the time runs out stays out for the next call, so no change
  // falls between two calls (the ready check polls in 50 ms slices).
  bool wait_for_file_write(std::string_view name, std::chrono::milliseconds limit) override {
    const std::string wanted = ascii_lower(name);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      if (!pending_ && !arm()) return false;
      if (WaitForSingleObject(event_, static_cast<DWORD>(left)) != WAIT_OBJECT_0) return false;
      DWORD bytes = 0;
      const BOOL done = GetOverlappedResult(folder_, &overlapped_, &bytes, FALSE);
      pending_ = false;
      if (!done) return false;
      const bool found = names_written(bytes, wanted);
      arm();  // the next change is recorded whatever this answer is
      if (found) return true;
    }
  }

 private:
  bool arm() {
    ResetEvent(event_);
    overlapped_ = {};
    overlapped_.hEvent = event_;
    pending_ = ReadDirectoryChangesW(folder_, buffer_.data(), static_cast<DWORD>(buffer_.size() * sizeof(DWORD)),
                                     FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE, nullptr,
                                     &overlapped_, nullptr);
    return pending_;
  }

  // A request still running writes into the buffer: it is cancelled and waited for before
  // the buffer is freed.
  void finish_pending() {
    if (!pending_) return;
    CancelIoEx(folder_, &overlapped_);
    DWORD bytes = 0;
    GetOverlappedResult(folder_, &overlapped_, &bytes, TRUE);
    pending_ = false;
  }

  bool names_written(DWORD bytes, const std::string& wanted) const {
    const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t size = std::min<std::size_t>(bytes, buffer_.size() * sizeof(DWORD));
    for (std::size_t at = 0; at + offsetof(FILE_NOTIFY_INFORMATION, FileName) <= size;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
      const std::size_t name_end = at + offsetof(FILE_NOTIFY_INFORMATION, FileName) + record->FileNameLength;
      if (name_end > size) return false;
      if (record->Action == FILE_ACTION_ADDED || record->Action == FILE_ACTION_MODIFIED) {
        const std::wstring_view file(record->FileName, record->FileNameLength / sizeof(WCHAR));
        if (ascii_lower(win::narrow(file)) == wanted) return true;
      }
      if (record->NextEntryOffset == 0) return false;
      at += record->NextEntryOffset;
    }
    return false;
  }

  HANDLE folder_;
  HANDLE event_;
  std::vector<DWORD> buffer_;  // DWORD-aligned, as the records require
  OVERLAPPED overlapped_{};
  bool pending_ = false;
};

class WinClientDesktop : public ClientDesktop {
 public:
  ~WinClientDesktop() override { end_window_watch(); }

  WindowId find_client_window(std::uint32_t pid) override {
    EnumSearch search{pid, nullptr};
    EnumWindows(on_top_level_window, reinterpret_cast<LPARAM>(&search));
    return to_id(search.found);
  }
  bool window_passes(WindowId window, std::uint32_t pid) override { return passes(to_hwnd(window), pid); }
  bool is_window(WindowId window) override { return IsWindow(to_hwnd(window)); }

  void begin_window_watch(std::uint32_t pid) override {
    end_window_watch();
    g_watched_window.store(nullptr, std::memory_order_release);
    g_awaited_pid.store(pid, std::memory_order_release);
    constexpr DWORD flags = WINEVENT_OUTOFCONTEXT;
    foreground_hook_ =
        SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, on_window_event, pid, 0, flags);
    show_hook_ = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, on_window_event, pid, 0, flags);
  }
  WindowId take_watched_window() override {
    pump_messages();
    return to_id(g_watched_window.exchange(nullptr, std::memory_order_acq_rel));
  }
  void end_window_watch() override {
    if (foreground_hook_) UnhookWinEvent(foreground_hook_);
    if (show_hook_) UnhookWinEvent(show_hook_);
    if (foreground_hook_ || show_hook_) {
      g_awaited_pid.store(0, std::memory_order_release);
      g_watched_window.store(nullptr, std::memory_order_release);
    }
    foreground_hook_ = show_hook_ = nullptr;
  }
  void pump_messages() override {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  WindowId foreground_window() override { return to_id(GetForegroundWindow()); }
  void bring_to_foreground(WindowId id) override {
    const HWND window = to_hwnd(id);
    const DWORD target = GetWindowThreadProcessId(window, nullptr);
    const DWORD self = GetCurrentThreadId();
    const auto raise = [window] {
      ShowWindow(window, SW_RESTORE);
      BringWindowToTop(window);
      SetForegroundWindow(window);
    };
    if (target == 0 || target == self) {
      raise();
      return;
    }
    // Windows gives the foreground only to a thread that shares the foreground's input state.
    if (!AttachThreadInput(self, target, TRUE)) return;
    raise();
    AttachThreadInput(self, target, FALSE);
  }

  std::optional<ScreenRect> window_rect(WindowId window) override {
    RECT rect;
    if (!GetWindowRect(to_hwnd(window), &rect)) return std::nullopt;
    return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
  }
  std::optional<ScreenRect> client_rect(WindowId window) override {
    RECT rect;
    if (!GetClientRect(to_hwnd(window), &rect)) return std::nullopt;
    POINT top_left{rect.left, rect.top};
    POINT bottom_right{rect.right, rect.bottom};
    if (!ClientToScreen(to_hwnd(window), &top_left) || !ClientToScreen(to_hwnd(window), &bottom_right))
      return std::nullopt;
    return ScreenRect{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  }

  std::uint32_t scan_code(std::uint16_t virtual_key) override { return MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC); }
  Status send_key(std::uint32_t code, bool up) override {
    INPUT input = key_input(code, KEYEVENTF_SCANCODE | (up ? KEYEVENTF_KEYUP : 0));
    return send(&input, 1);
  }
  Status send_key_press(std::uint32_t code) override {
    INPUT inputs[2] = {key_input(code, KEYEVENTF_SCANCODE), key_input(code, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP)};
    return send(inputs, 2);
  }
  std::optional<LayoutKey> layout_key(char32_t character) override {
    if (character > 0xFFFF) return std::nullopt;
    const SHORT key = VkKeyScanW(static_cast<WCHAR>(character));
    if (key == -1 || LOBYTE(key) == 0xFF) return std::nullopt;
    const BYTE state = HIBYTE(key);
    return LayoutKey{LOBYTE(key), (state & 1) != 0, (state & 2) != 0, (state & 4) != 0};
  }
  Status send_unicode(char32_t character) override {
    WCHAR units[2];
    UINT count = 1;
    if (character > 0xFFFF) {
      const char32_t rest = character - 0x10000;
      units[0] = static_cast<WCHAR>(0xD800 + (rest >> 10));
      units[1] = static_cast<WCHAR>(0xDC00 + (rest & 0x3FF));
      count = 2;
    } else {
      units[0] = static_cast<WCHAR>(character);
    }
    for (UINT i = 0; i < count; ++i) {
      INPUT inputs[2] = {key_input(units[i], KEYEVENTF_UNICODE), key_input(units[i], KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)};
      if (auto s = send(inputs, 2); !s) return s;
    }
    return {};
  }

  std::optional<ScreenPoint> cursor() override {
    POINT point;
    if (!GetCursorPos(&point)) return std::nullopt;
    return ScreenPoint{point.x, point.y};
  }
  void move_cursor(ScreenPoint point) override { SetCursorPos(static_cast<int>(point.x), static_cast<int>(point.y)); }
  Status click_left() override {
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return send(inputs, 2);
  }

  std::unique_ptr<LogsWatcher> open_logs_watcher(const fs::path& logs_folder) override {
    const HANDLE folder = CreateFileW(logs_folder.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
      CloseHandle(folder);
      return nullptr;
    }
    return std::make_unique<WinLogsWatcher>(folder, event);
  }

  std::int64_t file_time_now() override {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return file_time_value(now);
  }
  std::optional<std::int64_t> file_write_time(const fs::path& file) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return file_time_value(data.ftLastWriteTime);
  }

 private:
  HWINEVENTHOOK foreground_hook_ = nullptr;
  HWINEVENTHOOK show_hook_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<ClientDesktop>> open_client_desktop() {
  return std::unique_ptr<ClientDesktop>(std::make_unique<WinClientDesktop>());
}

}  // namespace ironvale::platform
