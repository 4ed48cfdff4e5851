#pragma once
// The Windows window shell: the frameless main window, the tray-status card, the notification
// area icon, and the page's message channel over WebView2. Every rule it follows lives in
// shell::Windows; this only makes the OS calls.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "common/result.h"
#include "shell/windows.h"
#include "shell_windows/webview_host.h"

namespace ironvale::shell_windows {

struct ShellOptions {
  bool trace = false;      // one stderr line per request, reply, event and refusal
  bool selftest = false;   // windows stay hidden; nothing of the player's is touched
};

// What the self-test reads back from the shell.
struct Observed {
  bool main_loaded = false, tray_loaded = false;
  int main_load_results = 0, tray_load_results = 0;
  bool tray_transparent = false;
  int requests = 0, replies = 0;
  std::string first_reply;
  std::string policy_header;
  int refused_navigations = 0;
};

class WinShell final : public shell::WindowHost {
 public:
  WinShell(app::App& app, ShellOptions options);
  ~WinShell() override;

  // The main window with its web view (the page loads once the environment exists); it is
  // shown, focused, once the start-up hook has made the tray icon, whose window the
  // notification area may otherwise bring to the foreground over it.
  Status create_main_window();
  void show_main_window();
  Status start_webview(const Runtime& runtime, const std::wstring& user_data_folder);
  // The web view could not start: the fatal start-up error, then exit code 1.
  [[noreturn]] void start_failed(const std::string& error);
  // The start-up hook's window steps: the hidden tray-status card, then the tray icon.
  Status create_tray_status_window();
  Status create_tray_icon();
  // True when the notification area took the removal.
  bool remove_tray_icon();
  bool tray_icon_added() const { return tray_added_; }
  // Runs `work` on the event-loop thread; callable from any thread.
  void post(std::function<void()> work);
  // The event loop; returns the exit code.
  int run();

  const Observed& observed() const { return observed_; }
  std::string browser_version() const { return webview_.browser_version(); }
  HWND main_window() const { return main_; }

  // shell::WindowHost
  bool exists(shell::WindowLabel label) override;
  Status show(shell::WindowLabel label) override;
  Status hide(shell::WindowLabel label) override;
  Status set_in_taskbar(shell::WindowLabel label, bool listed) override;
  Status unminimize(shell::WindowLabel label) override;
  Status focus(shell::WindowLabel label) override;
  Status center(shell::WindowLabel label) override;
  Status move_physical(shell::WindowLabel label, shell::Point top_left) override;
  std::optional<double> scale_factor(shell::WindowLabel label) override;
  std::optional<shell::MonitorArea> monitor(shell::WindowLabel label) override;
  Status start_drag() override;
  Status toggle_maximize() override;
  bool request_exit(int code) override;
  [[noreturn]] void exit_now(int code) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override;

 private:
  static LRESULT CALLBACK main_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK card_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK owner_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT on_main(HWND, UINT, WPARAM, LPARAM);
  LRESULT on_owner(HWND, UINT, WPARAM, LPARAM);
  void on_tray(WPARAM, LPARAM);
  void show_tray_menu(POINT at);
  void poll_tray_pointer();
  bool add_tray_icon();
  void on_page_message(shell::WindowLabel from, const std::string& text);
  void send_to(shell::WindowLabel to, const std::string& message, const std::string& trace_name);
  void trace(const std::string& line) const;
  HWND window(shell::WindowLabel label) const;
  int resize_border() const;
  void fit_card(UINT dpi);
  void layout_main();

  app::App& app_;
  ShellOptions options_;
  std::string policy_;
  WebViewHost webview_;
  HWND main_ = nullptr;
  HWND card_ = nullptr;
  HWND owner_ = nullptr;  // hidden: owns the tray icon and receives posted work
  HICON icon_big_ = nullptr, icon_small_ = nullptr;
  UINT taskbar_created_ = 0;
  bool tray_added_ = false;
  bool tray_v4_ = false;
  bool pointer_inside_ = false;
  POINT pointer_{};
  int event_subscription_ = 0;
  Observed observed_;
};

// Loads the program's icon resource at the given size; nullptr when there is none.
HICON load_app_icon(int size);

}  // namespace ironvale::shell_windows
