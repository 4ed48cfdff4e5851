#pragma once
// ironvale-launcher.exe --selftest: the checks a release gets on real Windows 10 and 11. Both
// windows are made hidden and load the page; the page's own first request makes the bridge
// round trip; the CSP header, the tray card's transparent background, the tray icon's add and
// remove and a hand-over from a child process are checked. One JSON report goes to standard
// output; the exit code is 0 when every check passed, else 1.
#include <string>

#include "app/app.h"
#include "shell_windows/webview_host.h"
#include "shell_windows/win_shell.h"

namespace ironvale::shell_windows {

inline constexpr std::string_view kSelftestChildFlag = "--selftest-handover";

int run_selftest(app::App& app, WinShell& shell, const Runtime& runtime, const std::wstring& user_data_folder,
                 const std::string& program);
// The child's half of the hand-over check: hands over to the instance `name`; exit code 0
// when it was taken.
int run_selftest_child(const std::string& name);
// The report when no runtime is installed.
int report_no_runtime();

// Fatal start-up error: a message box, the debug output and standard error; exit code 1.
[[noreturn]] void fatal(const std::string& error);

}  // namespace ironvale::shell_windows
