#pragma once
// The WebView2 side of the Windows shell: finding a runtime, making the environment, and one
// web view per window, each serving the built-in page from memory and carrying the page's
// message channel.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/windows.h"
#include "shell_windows/webview2_api.h"

namespace ironvale::shell_windows {

// The page's fixed origin. It lies under a name that can never resolve, so a request the
// host does not answer goes nowhere.
inline constexpr std::wstring_view kPageOrigin = L"https://launcher.ironvale.invalid/";

inline constexpr std::string_view kNoRuntimeText =
    "Este launcher necesita Microsoft Edge WebView2 Runtime y no esta instalado en este equipo. "
    "Descargalo gratis de https://developer.microsoft.com/microsoft-edge/webview2/ (\"Evergreen Bootstrapper\"), "
    "instalalo y vuelve a abrir el launcher.";

// How an environment is made on this machine.
struct Runtime {
  HMODULE module = nullptr;
  FARPROC entry = nullptr;
  bool client = false;      // the runtime's own client library, not WebView2Loader.dll
  std::wstring path;        // the library in use
  std::string version;      // the installed runtime's version when the registry names one
};

// WebView2Loader.dll beside the program first, else the newest installed Evergreen runtime
// (per machine and per user, both registry views). nullopt: no runtime.
std::optional<Runtime> find_runtime(const std::wstring& program_dir);

// What a view reports to the shell. Every callback runs on the event-loop thread.
struct ViewEvents {
  std::function<void(shell::WindowLabel, std::string text)> message;
  std::function<void(shell::WindowLabel, bool ok)> navigation_completed;
  std::function<void(shell::WindowLabel, std::string uri)> navigation_refused;
  std::function<void(shell::WindowLabel, bool transparent)> background_set;
  std::function<void(shell::WindowLabel, int status, std::string uri, std::string headers)> resource_served;
  // The runtime could not make the view (its controller or its web view).
  std::function<void(shell::WindowLabel, std::string error)> view_failed;
};

class WebViewHost {
 public:
  WebViewHost(ViewEvents events, std::string policy);
  ~WebViewHost();

  // Starts making the environment; `ready` runs once it exists or has failed.
  Status start(const Runtime& runtime, const std::wstring& user_data_folder,
               std::function<void(Status)> ready);
  std::string browser_version() const { return browser_version_; }

  // A web view filling `window`'s client area (less `inset` pixels on each side), loading the
  // page at `page_path` ("index.html?tray=1"). Before the environment exists it waits for it.
  void attach(shell::WindowLabel label, HWND window, std::wstring page_path, bool transparent);
  void resize(shell::WindowLabel label, RECT bounds);
  void set_scale(shell::WindowLabel label, double scale);
  // Sends one message to the page of `label`; false when that view is not there yet.
  bool post(shell::WindowLabel label, const std::string& json);
  bool ready(shell::WindowLabel label) const;

 private:
  struct View;
  View* view(shell::WindowLabel label) const;
  void create_controller(View& v);
  void view_failed(View& v, HRESULT result);
  void on_controller(View& v, webview2::ICoreWebView2Controller* controller);

  ViewEvents events_;
  std::string policy_;
  webview2::ICoreWebView2Environment* environment_ = nullptr;
  std::string browser_version_;
  View* main_ = nullptr;
  View* tray_ = nullptr;
};

}  // namespace ironvale::shell_windows
