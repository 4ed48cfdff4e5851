#pragma once
// The launcher's window and tray rules, written once for every window shell: what a close
// request does, how the main window goes to the tray and comes back, and when the small
// tray-status card shows and hides. A shell supplies only the OS calls (WindowHost); every
// rule and every call into the host runs on the event-loop thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "shell/events.h"

namespace ironvale::shell {

inline constexpr std::string_view kAppIdentifier = "com.ironvale.launcher";
inline constexpr std::string_view kProductName = "Ironvale Launcher";
// What the shell reports as the application version; the HTTP User-Agent carries its own.
inline constexpr std::string_view kAppVersion = "1.1.100";
inline constexpr std::string_view kTrayIconId = "ironvale-launcher";
inline constexpr std::string_view kMissingIconText = "No se pudo cargar el icono del launcher.";
inline constexpr std::string_view kNoMainWindowText = "No se encontro la ventana principal.";
inline constexpr std::string_view kFatalPrefix = "error while running Ironvale launcher: ";
inline constexpr std::string_view kTrayRestoreText = "Abrir launcher";
inline constexpr std::string_view kTrayQuitText = "Salir";

// The event the page hears when its window was asked to close (it then shows the tray hint).
inline constexpr std::string_view kCloseRequestedEvent = "window:close-requested";
// Window operations travel on the command channel under this prefix; no command uses it.
inline constexpr std::string_view kWindowMessagePrefix = "window:";

inline constexpr int kMainWidth = 1280, kMainHeight = 760;
inline constexpr int kMainMinWidth = 1120, kMainMinHeight = 650;
inline constexpr int kTrayStatusWidth = 330, kTrayStatusHeight = 118;
inline constexpr int kTrayStatusGap = 18;  // between the card's bottom edge and the pointer
inline constexpr std::chrono::milliseconds kLeaveHideDelay{450};
inline constexpr std::chrono::milliseconds kAutoHideDelay{3000};

enum class WindowLabel { main, tray_status };
std::string_view label_name(WindowLabel label);

// A monitor's area in physical pixels.
struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;
};
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The OS half of a window shell. Failures carry the shell's own error text.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool exists(WindowLabel label) = 0;
  virtual Status show(WindowLabel label) = 0;  // never focuses by itself
  virtual Status hide(WindowLabel label) = 0;
  virtual Status set_in_taskbar(WindowLabel label, bool listed) = 0;
  virtual Status unminimize(WindowLabel label) = 0;
  virtual Status focus(WindowLabel label) = 0;
  virtual Status center(WindowLabel label) = 0;
  virtual Status move_physical(WindowLabel label, Point top_left) = 0;
  virtual std::optional<double> scale_factor(WindowLabel label) = 0;
  // The monitor the window belongs to, in physical pixels, when the OS can tell.
  virtual std::optional<MonitorArea> monitor(WindowLabel label) = 0;
  // The main window's frameless chrome: a move drag from the last button press, and the
  // maximise toggle.
  virtual Status start_drag() = 0;
  virtual Status toggle_maximize() = 0;
  // Asks the event loop to end with `code`; false when the request cannot be delivered.
  virtual bool request_exit(int code) = 0;
  // Removes the tray icon and ends the process at once with `code`.
  [[noreturn]] virtual void exit_now(int code) = 0;
  // Runs `work` on the event-loop thread once `delay` has passed.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

enum class TrayButton { left, other };

// Rounds to the nearest integer, halves away from zero; saturates to the 32-bit range and
// reads a non-number as 0.
int round_to_int(double value);

// Where the tray-status card goes for a pointer at `cursor` (physical pixels): centred above
// it with an 18-pixel gap, scaled by `scale`, and kept inside the monitor when it is known.
Point tray_status_position(double cursor_x, double cursor_y, std::optional<double> scale,
                           const std::optional<MonitorArea>& monitor);

class Windows {
 public:
  // `download_active` is the download job's flag: hovering the tray shows the card only
  // while it is set.
  Windows(EventBus& events, std::function<bool()> download_active);

  // The shell attaches its host before the event loop runs; without one (the headless
  // runner) there is no main window.
  void attach(WindowHost* host) { host_ = host; }

  // The three commands' bodies.
  void hide_tray_status_window();
  Status restore_main_window();
  Status minimize_to_tray();

  // A close request of a window. True when it was cancelled (the main window went to the
  // tray instead); other windows close as the shell normally does.
  bool on_close_requested(WindowLabel label);
  // Another start of the program handed over its command line; it is not interpreted.
  void on_second_instance();

  // Tray icon events. Positions are physical screen pixels.
  void on_tray_click(TrayButton button);
  void on_tray_menu(std::string_view item_id);
  void on_tray_pointer_over(double x, double y);
  void on_tray_pointer_leave();

  // `window:*` messages of the page; nullopt when `name` is not one.
  std::optional<Result<Json>> handle_window_message(std::string_view name);

  std::uint64_t hover_generation() const { return generation_.load(); }

 private:
  EventBus& events_;
  std::function<bool()> download_active_;
  WindowHost* host_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace ironvale::shell
