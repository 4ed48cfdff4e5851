#pragma once
// The Linux window shell: GTK 3 windows with WebKitGTK views, the XEmbed tray icon, and the
// page's message channel. Every rule it follows lives in shell::Windows; this only makes the
// OS calls.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"
#include "app/app.h"
#include "shell/windows.h"

namespace ironvale::shell_linux {

struct ShellOptions {
  bool sandbox = true;       // the web process sandbox; off only for test machines that cannot run it
  bool trace = false;        // one stderr line per request, reply and event
  bool test_input = false;   // page messages and "#eval" probes read from standard input (tests only)
};

class GtkShell final : public shell::WindowHost {
 public:
  GtkShell(app::App& app, ShellOptions options);
  ~GtkShell() override;

  // Creates the main window and loads the page (before the start-up hook).
  Status create_main_window();
  // The start-up hook's window steps: the hidden tray-status window, then the tray icon.
  Status create_tray_status_window();
  Status create_tray_icon();
  // Starts reading test messages when enabled.
  void start_test_input();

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

  int exit_code() const { return exit_code_; }

 private:
  struct Press {
    int button = 0;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  };

  GtkWindow* window(shell::WindowLabel label) const;
  WebKitWebView* make_view(shell::WindowLabel label, bool first_paint_probe);
  void on_page_message(shell::WindowLabel from, const std::string& text);
  void send_to(shell::WindowLabel to, const std::string& message, const std::string& trace_name);
  void post_to(shell::WindowLabel to, std::string message, std::string trace_name);
  void emit_event(const std::string& name, const Json& payload);
  void trace(const std::string& line) const;
  // Test input only: evaluates "TAG EXPRESSION" in the main page and writes the value out.
  void evaluate_for_test(const std::string& request);
  void watch_pointer();
  bool poll_pointer();
  void keep_minimum_size();

  static void on_uri_request(WebKitURISchemeRequest* request, gpointer self);

  app::App& app_;
  ShellOptions options_;
  std::string policy_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* main_ = nullptr;
  GtkWindow* tray_status_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  WebKitWebView* tray_view_ = nullptr;
  GObject* tray_icon_ = nullptr;  // GtkStatusIcon
  GtkWidget* tray_menu_ = nullptr;
  GList* icons_ = nullptr;
  Press last_press_;
  int exit_code_ = 0;
  int event_subscription_ = 0;
  // The pointer over the tray icon, tracked while a download runs or the card shows.
  guint pointer_watch_ = 0;
  bool pointer_inside_ = false;
  int pointer_x_ = 0, pointer_y_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Loads the application icons built into the program; fails with the launcher's text.
Result<GList*> load_app_icons();

}  // namespace ironvale::shell_linux
