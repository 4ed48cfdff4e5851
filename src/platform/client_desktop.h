#pragma once
// What the automatic login needs from the desktop: the client's window, the foreground,
// synthetic keys, characters and clicks, the cursor, and change notices of the client's Logs
// folder. Windows drives Win32 (window-event hooks, SendInput, ReadDirectoryChangesW); Linux
// drives X11 (EWMH, XTest) and inotify. The driver's run, timings and texts are not here.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

using WindowId = std::uint64_t;  // HWND or X11 window; 0 is none

struct ScreenRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  std::int64_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The keys the driver presses, numbered as Windows virtual keys.
namespace vk {
inline constexpr std::uint16_t enter = 0x0D;
inline constexpr std::uint16_t shift = 0x10;
inline constexpr std::uint16_t control = 0x11;
inline constexpr std::uint16_t alt = 0x12;
inline constexpr std::uint16_t del = 0x2E;
inline constexpr std::uint16_t a = 0x41;
}  // namespace vk

// The key the active layout has for a character, and the modifiers it needs.
struct LayoutKey {
  std::uint16_t virtual_key = 0;
  bool shift = false;
  bool control = false;
  bool alt = false;
};

class LogsWatcher {
 public:
  virtual ~LogsWatcher() = default;
  // True when a file of that name (compared in ASCII lower case) is added or modified in the
  // folder within `limit`.
  virtual bool wait_for_file_write(std::string_view name, std::chrono::milliseconds limit) = 0;
};

class ClientDesktop {
 public:
  virtual ~ClientDesktop() = default;

  // The first top-level window of the process that is visible with a non-empty rectangle.
  virtual WindowId find_client_window(std::uint32_t pid) = 0;
  // Those three tests for one window.
  virtual bool window_passes(WindowId window, std::uint32_t pid) = 0;
  virtual bool is_window(WindowId window) = 0;

  // Being told when a window of the process shows or takes the foreground, between begin and
  // end. take_watched_window delivers what arrived since the last call (pumping this thread's
  // messages where the system needs that) and returns a window it saw, or 0.
  virtual void begin_window_watch(std::uint32_t pid) = 0;
  virtual WindowId take_watched_window() = 0;
  virtual void end_window_watch() = 0;
  // Delivers this thread's pending window-system messages.
  virtual void pump_messages() = 0;

  virtual WindowId foreground_window() = 0;
  // Restores, raises and gives the window the foreground (attaching to its input thread where
  // the system asks for that). Whether it worked is read back with foreground_window.
  virtual void bring_to_foreground(WindowId window) = 0;

  virtual std::optional<ScreenRect> window_rect(WindowId window) = 0;
  // The client area in screen coordinates.
  virtual std::optional<ScreenRect> client_rect(WindowId window) = 0;

  // The scan code (X11: keycode) of a virtual key; 0 when it has none.
  virtual std::uint32_t scan_code(std::uint16_t virtual_key) = 0;
  // One key event by scan code. A failure is the system's text.
  virtual Status send_key(std::uint32_t scan_code, bool up) = 0;
  // Down and up of one key in a single injection.
  virtual Status send_key_press(std::uint32_t scan_code) = 0;
  virtual std::optional<LayoutKey> layout_key(char32_t character) = 0;
  // One character by its code, for characters the layout has no key for and those beyond
  // U+FFFF (Windows: a UTF-16 unit pair of Unicode events per unit).
  virtual Status send_unicode(char32_t character) = 0;

  virtual std::optional<ScreenPoint> cursor() = 0;
  virtual void move_cursor(ScreenPoint point) = 0;
  // Left button down and up at the cursor, in one injection.
  virtual Status click_left() = 0;

  // nullptr when the folder is missing or cannot be watched.
  virtual std::unique_ptr<LogsWatcher> open_logs_watcher(const fs::path& logs_folder) = 0;

  // The system time now and a file's last-write time, on one scale so they compare, at the
  // system's full precision (some standard libraries keep whole seconds only); nullopt when
  // the file cannot be examined.
  virtual std::int64_t file_time_now() { return fs::file_time_type::clock::now().time_since_epoch().count(); }
  virtual std::optional<std::int64_t> file_write_time(const fs::path& file) {
    std::error_code ec;
    const auto written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return written.time_since_epoch().count();
  }
};

// The desktop of this session; a failure says why there is none (no display, say).
Result<std::unique_ptr<ClientDesktop>> open_client_desktop();

}  // namespace ironvale::platform
