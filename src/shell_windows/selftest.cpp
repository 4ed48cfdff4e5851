/*
 * Runs the Windows self-test: builds the real main window, web view, tray-status window and tray
 * icon, then prints one JSON report whose exit code is 0 only when every check passed.
 * run_selftest ends the report at the first failing window step; otherwise it serves hand-overs
 * under a per-process name, starts a copy of the program with kSelftestChildFlag, and pumps
 * messages until both pages, the bridge round trip and the child are done or 60 s pass.
 * run_selftest_child is that copy, exiting 0 only when its hand-over was taken. The counters the
 * shell keeps in observed() then become checks.
 */
#include "shell_windows/selftest.h"

#include <cstdio>
#include <cstdlib>

#include "common/json.h"
#include "platform/windows/win_text.h"
#include "shell/instance.h"
#include "shell/page.h"
#include "shell_windows/instance.h"

namespace ironvale::shell_windows {

namespace {

// After this many milliseconds the loop stops and the checks report whatever was seen so far.
constexpr DWORD kSelftestLimitMs = 60000;

struct Check {
  std::string name;
  bool ok = false;
  std::string detail;
};

// all starts false for an empty list, so a report without checks never passes.
int print_report(const std::vector<Check>& checks, const nlohmann::ordered_json& runtime) {
  bool all = !checks.empty();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& c : checks) {
    all = all && c.ok;
    list.push_back({{"name", c.name}, {"ok", c.ok}, {"detail", c.detail}});
  }
  nlohmann::ordered_json report;
  report["ok"] = all;
  report["version"] = std::string(shell::kAppVersion);
  report["runtime"] = runtime;
  report["checks"] = std::move(list);
  // Indent -1 keeps the report on one line; the replace handler substitutes invalid UTF-8 in
  // details instead of throwing.
  const std::string text = report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return all ? 0 : 1;
}

std::wstring quoted(const std::wstring& arg) {
  // Arguments here never end in a backslash or hold quotes: the program path and a name.
  return L"\"" + arg + L"\"";
}

}  // namespace

// Written to the debugger, stderr and a message box; _Exit runs no destructors or atexit handlers,
// hence the flushes.
[[noreturn]] void fatal(const std::string& error) {
  const std::string text = std::string(shell::kFatalPrefix) + error;
  const std::wstring wide = platform::win::widen(text);
  OutputDebugStringW(wide.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  MessageBoxW(nullptr, wide.c_str(), platform::win::widen(shell::kProductName).c_str(), MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
  std::fflush(stdout);
  std::_Exit(1);
}

int report_no_runtime() {
  // A null runtime prints as "runtime": null, and the exit code is 1.
  return print_report({{"runtime_found", false, std::string(kNoRuntimeText)}}, nullptr);
}

int run_selftest_child(const std::string& name) {
  const shell::Handover handover{{"--selftest"}, "."};
  const Gate gate = single_instance_gate(platform::win::widen(name), shell::encode_handover(handover));
  // A mutex means no instance answered; it is closed at once and the run exits 3.
  if (gate.mutex) CloseHandle(gate.mutex);
  return gate.handed_over ? 0 : 3;
}

int run_selftest(app::App&, WinShell& shell, const Runtime& runtime, const std::wstring& user_data_folder,
                 const std::string& program) {
  nlohmann::ordered_json runtime_info;
  runtime_info["library"] = platform::win::narrow(runtime.path);
  // A set client is reported as "evergreen", otherwise "loader"; an empty version becomes null.
  runtime_info["kind"] = runtime.client ? "evergreen" : "loader";
  runtime_info["installedVersion"] = runtime.version.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(runtime.version);
  std::vector<Check> checks{{"runtime_found", true, platform::win::narrow(runtime.path)}};

  // Each window step needs the one before it, so the report stops at the first failure with that
  // check false.
  if (auto made = shell.create_main_window(); !made) {
    checks.push_back({"main_window", false, made.error()});
    return print_report(checks, runtime_info);
  }
  if (auto started = shell.start_webview(runtime, user_data_folder); !started) {
    checks.push_back({"environment", false, started.error()});
    return print_report(checks, runtime_info);
  }
  if (auto made = shell.create_tray_status_window(); !made) {
    checks.push_back({"tray_status_window", false, made.error()});
    return print_report(checks, runtime_info);
  }
  (void)shell.create_tray_icon();
  const bool icon_added = shell.tray_icon_added();
  const bool icon_removed = icon_added && shell.remove_tray_icon();
  checks.push_back({"tray_icon_add_remove", icon_added && icon_removed,
                    icon_added ? (icon_removed ? "added and removed" : "added, not removed") : "not added"});

  // The hand-over: this process is an instance of its own name; a child start must find it.
  const std::string name = "com.ironvale.launcher-selftest-" + std::to_string(GetCurrentProcessId());
  const std::wstring wide_name = platform::win::widen(name);
  // Held here as single_instance_gate would, so the child's CreateMutexW sees ERROR_ALREADY_EXISTS
  // and looks for the window.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + wide_name).c_str());
  // Static so the capture-less callback can set it from instance_proc during dispatch below.
  static bool handed_over = false;
  serve_handovers(wide_name, [] { handed_over = true; });
  std::wstring command = quoted(platform::win::widen(program)) + L" " + platform::win::widen(kSelftestChildFlag) + L" " + quoted(wide_name);
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION child{};
  // command.data() because CreateProcessW may write into the command line; the thread handle is
  // not needed.
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &child);
  if (started) CloseHandle(child.hThread);

  const DWORD begin = GetTickCount();
  DWORD child_code = STILL_ACTIVE;
  MSG msg;
  for (;;) {
    const auto& seen = shell.observed();
    // Polled only until the code leaves STILL_ACTIVE; a child that never started counts as done.
    if (started && child_code == STILL_ACTIVE) GetExitCodeProcess(child.hProcess, &child_code);
    const bool child_done = !started || child_code != STILL_ACTIVE;
    const bool pages_done = seen.main_load_results > 0 && seen.tray_load_results > 0;
    // The round trip comes from the main page: none can come once that page has failed.
    const bool bridge_done = seen.replies > 0 || (pages_done && !seen.main_loaded);
    if ((pages_done && bridge_done && child_done) || GetTickCount() - begin > kSelftestLimitMs) break;
    // Waits up to 100 ms for input, then dispatches everything queued, which is how web view
    // callbacks and the child's WM_COPYDATA reach the counters.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (started) CloseHandle(child.hProcess);
  if (mutex) CloseHandle(mutex);

  const auto& seen = shell.observed();
  runtime_info["browserVersion"] = shell.browser_version();
  checks.push_back({"main_page_loaded", seen.main_loaded, seen.main_load_results ? "" : "no navigation result"});
  checks.push_back({"tray_page_loaded", seen.tray_loaded, seen.tray_load_results ? "" : "no navigation result"});
  // Bad text parses to a discarded value, not an object, so the check fails instead of throwing.
  const Json reply = Json::parse(seen.first_reply, nullptr, false);
  checks.push_back({"bridge_round_trip", seen.requests > 0 && reply.is_object() && reply.contains("ok"),
                    seen.first_reply.empty() ? "the page sent no request" : seen.first_reply.substr(0, 200)});
  const std::string expected = shell::content_security_policy();
  checks.push_back({"content_security_policy", seen.policy_header == expected,
                    seen.policy_header.empty() ? "no page response" : seen.policy_header});
  checks.push_back({"tray_transparent_background", seen.tray_transparent, ""});
  // Needs a started child, exit code 0 and this process's callback; a child exiting 3 without a
  // hand-over reads "child exit code 3, not taken".
  checks.push_back({"single_instance_handover", started && child_code == 0 && handed_over,
                    !started ? "the child did not start"
                             : "child exit code " + std::to_string(child_code) + (handed_over ? ", taken" : ", not taken")});
  return print_report(checks, runtime_info);
}

}  // namespace ironvale::shell_windows
