// ironvale-launcher.exe: the launcher's window, tray icon and page on Win32 + WebView2.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "clients/operations.h"
#include "platform/console.h"
#include "platform/windows/win_text.h"
#include "shell/instance.h"
#include "shell/windows.h"
#include "shell_windows/instance.h"
#include "shell_windows/selftest.h"
#include "shell_windows/webview_host.h"
#include "shell_windows/win_shell.h"

using namespace ironvale;
namespace fs = std::filesystem;

namespace {

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0";
}

std::wstring user_name() {
  wchar_t name[257];
  DWORD n = 257;
  return GetUserNameW(name, &n) ? std::wstring(name) : std::wstring();
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
  platform::Context context = platform::system_context();

  if (args.size() >= 3 && args[1] == shell_windows::kSelftestChildFlag)
    return shell_windows::run_selftest_child(args[2]);
  const bool selftest = args.size() >= 2 && args[1] == "--selftest";
  // A program without a console writes nowhere unless its output was redirected: the report
  // goes to the console of the command line that ran it.
  if (selftest && !GetStdHandle(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS))
    (void)std::freopen("CONOUT$", "w", stdout);

  // 1. One launcher per logon session, user and settings folder: a second start hands over
  //    and leaves before any window exists. The self-test stands apart from a running one.
  std::error_code ec;
  const shell::Handover handover{args, platform::win::narrow(fs::current_path(ec).wstring())};
  const std::string settings_root = context.roaming_appdata ? platform::win::narrow(context.roaming_appdata->wstring()) : "";
  std::wstring name = platform::win::widen(shell::instance_name(platform::win::narrow(user_name()), settings_root));
  if (selftest) name += L"-selftest-" + std::to_wstring(GetCurrentProcessId());
  shell_windows::Gate gate;
  if (!selftest) {
    gate = shell_windows::single_instance_gate(name, shell::encode_handover(handover));
    if (gate.handed_over) return 0;
  }

  // 2. The page needs the WebView2 runtime; without it there is nothing to show.
  const fs::path program_dir = context.executable ? context.executable->parent_path() : fs::path();
  const auto runtime = shell_windows::find_runtime(program_dir.wstring());
  if (!runtime) {
    if (selftest) return shell_windows::report_no_runtime();
    shell_windows::fatal(std::string(shell_windows::kNoRuntimeText));
  }
  if (!context.local_appdata) shell_windows::fatal("No se encontro la carpeta local de datos de la aplicacion.");
  // The web view's profile lives with the user's data, never beside the program.
  const fs::path user_data = *context.local_appdata / L"Ironvale" / L"NewLauncher" / L"WebView2";
  fs::create_directories(user_data, ec);

  // WebView2 calls back on a single-threaded apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    shell_windows::fatal("No se pudo iniciar COM en el hilo de la ventana.");

  app::App app(std::move(context));
  app::register_commands(app);
  shell_windows::ShellOptions options;
  options.trace = env_on("IRONVALE_BRIDGE_TRACE");
  options.selftest = selftest;
  shell_windows::WinShell window_shell(app, options);
  app.windows.attach(&window_shell);

  if (selftest) return shell_windows::run_selftest(app, window_shell, *runtime, user_data.wstring(), args[0]);

  // 3. The main window, with the page.
  if (auto made = window_shell.create_main_window(); !made) shell_windows::fatal(made.error());
  if (auto started = window_shell.start_webview(*runtime, user_data.wstring()); !started)
    shell_windows::fatal(started.error());

  // 4. The start-up hook: the legacy migration on a thread of its own, then the hidden
  //    tray-status window and the tray icon.
  std::thread(clients::run_startup_migration, std::cref(app.context), std::ref(app.config)).detach();
  if (auto made = window_shell.create_tray_status_window(); !made) shell_windows::fatal(made.error());
  if (auto made = window_shell.create_tray_icon(); !made) shell_windows::fatal(made.error());
  window_shell.show_main_window();
  shell_windows::serve_handovers(name, [&app] { app.windows.on_second_instance(); });

  // 5. Until "Salir". A download still running stops where it is: its .part stays for the
  //    next start to resume.
  const int code = window_shell.run();
  window_shell.remove_tray_icon();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
