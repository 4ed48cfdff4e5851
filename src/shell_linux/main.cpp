// ironvale-launcher (Linux): the launcher's window, tray icon and page on GTK 3 + WebKitGTK.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "clients/operations.h"
#include "platform/console.h"
#include "app/app.h"
#include "shell/instance.h"
#include "shell/windows.h"
#include "shell_linux/gtk_shell.h"
#include "shell_linux/instance.h"

using namespace ironvale;

namespace {

[[noreturn]] void fatal(const std::string& error) {
  const std::string line = std::string(shell::kFatalPrefix) + error + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0";
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  platform::Context context = platform::system_context();

  // 1. One launcher per user and settings folder: a second start hands over and leaves
  //    before any window exists.
  std::error_code ec;
  shell::Handover handover{platform::utf8_arguments(argc, argv), std::filesystem::current_path(ec).string()};
  const std::string settings_root = context.roaming_appdata ? context.roaming_appdata->string() : "";
  const auto gate = shell_linux::single_instance_gate(shell::instance_name(std::to_string(getuid()), settings_root),
                                                      shell::encode_handover(handover));
  if (gate.handed_over) return 0;

  // 2. The tray, window placement and typing into the game need X11; on Wayland that is XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("ironvale-launcher");
  g_set_application_name(std::string(shell::kProductName).c_str());
  if (!gtk_init_check(&argc, &argv))
    fatal("No se pudo abrir la pantalla X11 (DISPLAY=" + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + ").");

  app::App app(std::move(context));
  app::register_commands(app);
  shell_linux::ShellOptions options;
  options.sandbox = !env_on("IRONVALE_TEST_NO_WEB_SANDBOX");
  options.trace = env_on("IRONVALE_BRIDGE_TRACE");
  options.test_input = env_on("IRONVALE_TEST_BRIDGE_INPUT");
  shell_linux::GtkShell window_shell(app, options);
  app.windows.attach(&window_shell);

  // 3. The main window, with the page.
  if (auto made = window_shell.create_main_window(); !made) fatal(made.error());

  // 4. The start-up hook: the legacy migration on a thread of its own, then the hidden
  //    tray-status window and the tray icon.
  std::thread(clients::run_startup_migration, std::cref(app.context), std::ref(app.config)).detach();
  if (auto made = window_shell.create_tray_status_window(); !made) fatal(made.error());
  if (auto made = window_shell.create_tray_icon(); !made) fatal(made.error());
  if (gate.listen_fd >= 0)
    shell_linux::serve_handovers(gate.listen_fd, [&app] { app.windows.on_second_instance(); });
  window_shell.start_test_input();

  // 5. Until "Salir". A download still running stops where it is: its .part stays for the
  //    next start to resume.
  gtk_main();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(window_shell.exit_code());
}
