#include "shell_windows/win_shell.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/windows/win_text.h"
#include "shell/framing.h"
#include "shell/page.h"
#include "shell_windows/selftest.h"

namespace ironvale::shell_windows {

namespace {

using shell::WindowLabel;

constexpr UINT kRunMessage = WM_APP + 1;
constexpr UINT kTrayMessage = WM_APP + 2;
constexpr UINT_PTR kPointerTimer = 1;
constexpr UINT kTrayId = 1;
constexpr UINT kMenuRestore = 1, kMenuQuit = 2;
constexpr wchar_t kMainClass[] = L"IronvaleLauncherMain";
constexpr wchar_t kCardClass[] = L"IronvaleLauncherTrayStatus";
constexpr wchar_t kOwnerClass[] = L"IronvaleLauncherTrayOwner";
// Behind the page while its view is made, and in the thin resize frame around it.
constexpr COLORREF kBackdrop = RGB(11, 13, 18);

std::wstring wide(std::string_view s) { return platform::win::widen(s); }

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

// The resize frame, in logical pixels. It lies outside the page's sizes, so the page the player
// sees (and that its layout is made for) is the window's inner size and never below the minimum.
constexpr int kResizeFrame = 4;

// A restored window's outer size in physical pixels for a page of the given logical size.
SIZE framed(int page_width, int page_height, UINT dpi) {
  const int frame = 2 * scaled(kResizeFrame, dpi);
  return {scaled(page_width, dpi) + frame, scaled(page_height, dpi) + frame};
}

Status last_error() { return fail(platform::win::system_message(GetLastError())); }

}  // namespace

HICON load_app_icon(int size) {
  // Resource 1 is the program's icon (ui/icons/icon.ico, built in by the resource script).
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

WinShell::WinShell(app::App& app, ShellOptions options)
    : app_(app), options_(options), policy_(shell::content_security_policy()),
      webview_(ViewEvents{
                   [this](WindowLabel from, std::string text) { on_page_message(from, text); },
                   [this](WindowLabel label, bool ok) {
                     trace("[shell] " + std::string(shell::label_name(label)) + (ok ? " page loaded" : " page failed"));
                     (label == WindowLabel::main ? observed_.main_load_results : observed_.tray_load_results)++;
                     if (label == WindowLabel::main) observed_.main_loaded = observed_.main_loaded || ok;
                     else observed_.tray_loaded = observed_.tray_loaded || ok;
                   },
                   [this](WindowLabel label, std::string uri) {
                     ++observed_.refused_navigations;
                     trace("[shell] " + std::string(shell::label_name(label)) + " navigation refused " + uri);
                   },
                   [this](WindowLabel label, bool transparent) {
                     if (label == WindowLabel::tray_status) observed_.tray_transparent = transparent;
                     trace("[shell] " + std::string(shell::label_name(label)) + " background " +
                           (transparent ? "transparent" : "opaque"));
                   },
                   [this](WindowLabel label, int status, std::string uri, std::string headers) {
                     const auto at = headers.find("Content-Security-Policy: ");
                     if (at != std::string::npos && observed_.policy_header.empty())
                       observed_.policy_header = headers.substr(at + 25, headers.find("\r\n", at) - at - 25);
                     trace("[shell] " + std::string(shell::label_name(label)) + " served " + std::to_string(status) + " " + uri);
                   },
                   [this](WindowLabel label, std::string error) {
                     // Without its page the main window would stay blank for good; the card
                     // alone can be missed, the launcher still works without it. The self-test
                     // reports it among its checks instead.
                     if (label == WindowLabel::main && !options_.selftest) start_failed(error);
                   }},
               policy_) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW owner{sizeof owner};
  owner.lpfnWndProc = &WinShell::owner_proc;
  owner.hInstance = instance;
  owner.lpszClassName = kOwnerClass;
  RegisterClassExW(&owner);
  // A hidden top-level window rather than a message-only one: the tray menu needs a window
  // that can come to the foreground.
  owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, std::wstring(wide(shell::kProductName)).c_str(), WS_POPUP, 0, 0,
                           0, 0, nullptr, nullptr, instance, this);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // Explorer runs at medium integrity; its restart notice must get through if we run higher.
  if (owner_ && taskbar_created_) ChangeWindowMessageFilterEx(owner_, taskbar_created_, MSGFLT_ALLOW, nullptr);

  // Events reach both windows; they may be raised on any thread.
  event_subscription_ = app_.events.subscribe([this](const std::string& name, const Json& payload) {
    std::string message = shell::event_message(name, payload);
    post([this, name, message = std::move(message)] {
      trace("[bridge] event " + name);
      send_to(WindowLabel::main, message, name);
      send_to(WindowLabel::tray_status, message, name);
    });
  });
}

WinShell::~WinShell() {
  app_.events.unsubscribe(event_subscription_);
  app_.windows.attach(nullptr);
  remove_tray_icon();
}

void WinShell::trace(const std::string& line) const {
  if (!options_.trace) return;
  const std::string out = shell::trace_line(line);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void WinShell::post(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  if (!owner_ || !PostMessageW(owner_, kRunMessage, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

int WinShell::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// ---- Main window ----

int WinShell::resize_border() const {
  if (!main_ || IsZoomed(main_)) return 0;
  // Thinner than a standard frame: it is seen, in the page's own backdrop colour.
  return scaled(kResizeFrame, GetDpiForWindow(main_));
}

void WinShell::layout_main() {
  RECT client{};
  GetClientRect(main_, &client);
  // The page leaves a thin frame free on every side: the only place where the window itself,
  // not the web view, takes the pointer, so the edges resize.
  const int b = resize_border();
  InflateRect(&client, -b, -b);
  webview_.resize(WindowLabel::main, client);
}

Status WinShell::create_main_window() {
  icon_big_ = load_app_icon(GetSystemMetrics(SM_CXICON));
  icon_small_ = load_app_icon(GetSystemMetrics(SM_CXSMICON));
  if (!icon_big_ || !icon_small_) return fail(std::string(shell::kMissingIconText));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &WinShell::main_proc;
  wc.hInstance = instance;
  wc.hIcon = icon_big_;
  wc.hIconSm = icon_small_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(kBackdrop);
  wc.lpszClassName = kMainClass;
  if (!RegisterClassExW(&wc)) return last_error();
  // A normal overlapped window, so snapping, the taskbar and maximising over the work area
  // behave as for any program; its caption and borders are taken away in WM_NCCALCSIZE.
  main_ = CreateWindowExW(WS_EX_APPWINDOW, kMainClass, wide(shell::kProductName).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, shell::kMainWidth,
                          shell::kMainHeight, nullptr, nullptr, instance, this);
  if (!main_) return last_error();
  const UINT dpi = GetDpiForWindow(main_);
  const SIZE size = framed(shell::kMainWidth, shell::kMainHeight, dpi);
  SetWindowPos(main_, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  (void)center(WindowLabel::main);
  // The DWM shadow of a frameless window needs a frame of at least one pixel to extend.
  const MARGINS shadow{0, 0, 1, 0};
  DwmExtendFrameIntoClientArea(main_, &shadow);
  webview_.set_scale(WindowLabel::main, dpi / 96.0);
  layout_main();
  webview_.attach(WindowLabel::main, main_, L"index.html", false);
  layout_main();
  return {};
}

void WinShell::show_main_window() {
  if (!main_ || options_.selftest) return;
  ShowWindow(main_, SW_SHOW);
  (void)focus(WindowLabel::main);
}

Status WinShell::start_webview(const Runtime& runtime, const std::wstring& user_data_folder) {
  return webview_.start(runtime, user_data_folder, [this](Status ready) {
    if (!ready) start_failed(ready.error());
    trace("[shell] web view runtime " + webview_.browser_version());
    layout_main();
  });
}

void WinShell::start_failed(const std::string& error) {
  trace("[shell] " + error);
  remove_tray_icon();
  if (!options_.selftest) fatal(error);
  std::fprintf(stderr, "%s\n", (std::string(shell::kFatalPrefix) + error).c_str());
  exit_now(1);
}

LRESULT CALLBACK WinShell::main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    EnableNonClientDpiScaling(hwnd);
  }
  auto* self = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (!self->main_) self->main_ = hwnd;
  return self->on_main(hwnd, msg, wp, lp);
}

LRESULT WinShell::on_main(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCALCSIZE:
      if (wp) {
        // No caption and no visible border: the page draws its own title bar. Maximised,
        // the window overhangs the work area by its frame, which is cut off here.
        if (IsZoomed(hwnd)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
          const UINT dpi = GetDpiForWindow(hwnd);
          const int frame = GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
          InflateRect(&params->rgrc[0], -frame, -frame);
          if (HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)) {
            MONITORINFO info{sizeof info};
            if (GetMonitorInfoW(monitor, &info)) IntersectRect(&params->rgrc[0], &params->rgrc[0], &info.rcWork);
          }
        }
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT r{};
      GetWindowRect(hwnd, &r);
      const int b = resize_border();
      if (b == 0) return HTCLIENT;
      const bool left = at.x < r.left + b, right = at.x >= r.right - b;
      const bool top = at.y < r.top + b, bottom = at.y >= r.bottom - b;
      if (top && left) return HTTOPLEFT;
      if (top && right) return HTTOPRIGHT;
      if (bottom && left) return HTBOTTOMLEFT;
      if (bottom && right) return HTBOTTOMRIGHT;
      if (left) return HTLEFT;
      if (right) return HTRIGHT;
      if (top) return HTTOP;
      if (bottom) return HTBOTTOM;
      return HTCLIENT;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      const UINT dpi = GetDpiForWindow(hwnd);
      const SIZE least = framed(shell::kMainMinWidth, shell::kMainMinHeight, dpi);
      info->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      webview_.set_scale(WindowLabel::main, HIWORD(wp) / 96.0);
      return 0;
    }
    case WM_SIZE:
      layout_main();
      break;
    case WM_CLOSE:
      if (app_.windows.on_close_requested(WindowLabel::main)) return 0;
      break;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) exit_now(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- Tray-status card ----

Status WinShell::create_tray_status_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &WinShell::card_proc;
  wc.hInstance = instance;
  wc.hIcon = icon_big_;
  wc.hIconSm = icon_small_;
  wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
  wc.lpszClassName = kCardClass;
  if (!RegisterClassExW(&wc)) return last_error();
  // Borderless, above everything, never activated and never in the taskbar.
  card_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kCardClass,
                          wide(shell::kProductName).c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, shell::kTrayStatusWidth,
                          shell::kTrayStatusHeight, nullptr, nullptr, instance, this);
  if (!card_) return last_error();
  fit_card(GetDpiForWindow(card_));
  webview_.attach(WindowLabel::tray_status, card_, L"index.html?tray=1", true);
  RECT client{};
  GetClientRect(card_, &client);
  webview_.resize(WindowLabel::tray_status, client);
  return {};
}

void WinShell::fit_card(UINT dpi) {
  const int w = scaled(shell::kTrayStatusWidth, dpi), h = scaled(shell::kTrayStatusHeight, dpi);
  SetWindowPos(card_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Only the rounded card shows: the window is cut to its shape, and the view paints nothing
  // behind the page.
  const int radius = scaled(28, dpi);
  SetWindowRgn(card_, CreateRoundRectRgn(0, 0, w + 1, h + 1, radius, radius), IsWindowVisible(card_));
  webview_.set_scale(WindowLabel::tray_status, dpi / 96.0);
}

LRESULT CALLBACK WinShell::card_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_DPICHANGED:
      // Shown on a monitor of another scale: the card keeps its logical size there.
      if (self) self->fit_card(HIWORD(wp));
      return 0;
    case WM_CLOSE:
      // Kept for the whole run: a close from outside only hides it.
      if (self) self->app_.windows.hide_tray_status_window();
      return 0;
    case WM_SIZE:
      if (self) {
        RECT client{};
        GetClientRect(hwnd, &client);
        self->webview_.resize(WindowLabel::tray_status, client);
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- Tray icon ----

bool WinShell::add_tray_icon() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner_;
  nid.uID = kTrayId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = icon_small_;
  const std::wstring tip = wide(shell::kProductName);
  wcsncpy(nid.szTip, tip.c_str(), ARRAYSIZE(nid.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
  nid.uVersion = NOTIFYICON_VERSION_4;
  tray_v4_ = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
  tray_added_ = true;
  return true;
}

Status WinShell::create_tray_icon() {
  if (!icon_small_) return fail(std::string(shell::kMissingIconText));
  if (!owner_) return fail("No se pudo crear la ventana del icono de la bandeja.");
  // The notification area may not exist yet (Explorer still starting): the icon is added
  // when it announces itself with TaskbarCreated.
  if (!add_tray_icon()) trace("[shell] the notification area did not take the icon yet");
  return {};
}

bool WinShell::remove_tray_icon() {
  if (!tray_added_) return false;
  KillTimer(owner_, kPointerTimer);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner_;
  nid.uID = kTrayId;
  tray_added_ = false;
  return Shell_NotifyIconW(NIM_DELETE, &nid) != FALSE;
}

LRESULT CALLBACK WinShell::owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->on_owner(hwnd, msg, wp, lp);
}

LRESULT WinShell::on_owner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunMessage) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lp));
    (*work)();
    return 0;
  }
  if (msg == kTrayMessage) {
    on_tray(wp, lp);
    return 0;
  }
  if (msg == WM_TIMER && wp == kPointerTimer) {
    poll_tray_pointer();
    return 0;
  }
  if (taskbar_created_ && msg == taskbar_created_) {
    // Explorer restarted (or started after us): its new notification area has no icon yet.
    tray_added_ = false;
    add_tray_icon();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void WinShell::on_tray(WPARAM wp, LPARAM lp) {
  // Version 4 puts the event in the low word and the pointer (physical pixels) in wParam.
  const UINT event = tray_v4_ ? LOWORD(lp) : static_cast<UINT>(lp);
  POINT at{};
  if (tray_v4_) at = {GET_X_LPARAM(wp), GET_Y_LPARAM(wp)};
  else GetCursorPos(&at);
  switch (event) {
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case NIN_KEYSELECT:
      app_.windows.on_tray_click(shell::TrayButton::left);
      break;
    case WM_CONTEXTMENU:
      show_tray_menu(at);
      break;
    case WM_RBUTTONUP:
      if (!tray_v4_) show_tray_menu(at);
      break;
    case WM_MOUSEMOVE:
      trace("[tray] pointer " + std::to_string(at.x) + "," + std::to_string(at.y));
      pointer_inside_ = true;
      pointer_ = at;
      app_.windows.on_tray_pointer_over(at.x, at.y);
      // The icon reports no leave: the pointer is followed until it is off the icon.
      SetTimer(owner_, kPointerTimer, 100, nullptr);
      break;
  }
}

void WinShell::poll_tray_pointer() {
  POINT at{};
  GetCursorPos(&at);
  NOTIFYICONIDENTIFIER id{sizeof id};
  id.hWnd = owner_;
  id.uID = kTrayId;
  RECT icon{};
  if (FAILED(Shell_NotifyIconGetRect(&id, &icon))) {
    // Without the icon's rectangle, one small icon's size around the last position stands in.
    const int half = GetSystemMetrics(SM_CXSMICON) / 2 + 1;
    icon = {pointer_.x - half, pointer_.y - half, pointer_.x + half + 1, pointer_.y + half + 1};
  }
  if (PtInRect(&icon, at)) return;
  KillTimer(owner_, kPointerTimer);
  if (pointer_inside_) {
    pointer_inside_ = false;
    app_.windows.on_tray_pointer_leave();
  }
}

void WinShell::show_tray_menu(POINT at) {
  // The progress card would stand over the menu: the menu has the player now.
  app_.windows.hide_tray_status_window();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kMenuRestore, wide(shell::kTrayRestoreText).c_str());
  AppendMenuW(menu, MF_STRING, kMenuQuit, wide(shell::kTrayQuitText).c_str());
  // The menu closes on a click elsewhere only when its owner is in the foreground.
  SetForegroundWindow(owner_);
  const UINT chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y,
                                       owner_, nullptr);
  PostMessageW(owner_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == kMenuRestore) app_.windows.on_tray_menu("restore");
  else if (chosen == kMenuQuit) app_.windows.on_tray_menu("quit");
}

// ---- Page messages ----

void WinShell::on_page_message(WindowLabel from, const std::string& text) {
  const std::string view(shell::label_name(from));
  ++observed_.requests;
  auto request = shell::parse_request(text);
  if (!request) {
    trace("[bridge] " + view + " request - (not a request)");
    send_to(from, request.error(), "null -");
    return;
  }
  const std::string id_text = to_json_text(request->id);
  const std::string name = request->cmd;
  trace("[bridge] " + view + " request " + id_text + " " + name);
  if (auto handled = app_.windows.handle_window_message(name)) {
    send_to(from, shell::reply_message(request->id, *handled), id_text + " " + name);
    return;
  }
  shell::dispatch(app_.bridge, std::move(*request), [this, from, trace_name = id_text + " " + name](std::string message) {
    // Task replies arrive on worker threads; the web view is touched on its own thread only.
    post([this, from, message = std::move(message), trace_name] { send_to(from, message, trace_name); });
  });
}

void WinShell::send_to(WindowLabel to, const std::string& message, const std::string& trace_name) {
  const bool event = trace_name.find(' ') == std::string::npos;
  if (!event) {
    ++observed_.replies;
    if (observed_.first_reply.empty()) observed_.first_reply = message;
    trace("[bridge] " + std::string(shell::label_name(to)) + " reply " + trace_name + " " + shell::reply_outcome(message));
  }
  const bool taken = webview_.post(to, message);
  trace("[bridge] " + std::string(shell::label_name(to)) + (taken ? " received " : " not-received ") + trace_name);
}

// ---- shell::WindowHost ----

HWND WinShell::window(WindowLabel label) const { return label == WindowLabel::main ? main_ : card_; }

bool WinShell::exists(WindowLabel label) { return window(label) != nullptr; }

Status WinShell::show(WindowLabel label) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  ShowWindow(w, label == WindowLabel::main ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (label == WindowLabel::tray_status)
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return {};
}

Status WinShell::hide(WindowLabel label) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  ShowWindow(w, SW_HIDE);
  return {};
}

Status WinShell::set_in_taskbar(WindowLabel label, bool listed) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  if (label != WindowLabel::main) return {};
  // A tool window has no taskbar button; the style takes effect the next time it is shown.
  LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  ex = listed ? (ex | WS_EX_APPWINDOW) & ~WS_EX_TOOLWINDOW : (ex | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW;
  SetWindowLongPtrW(w, GWL_EXSTYLE, ex);
  return {};
}

Status WinShell::unminimize(WindowLabel label) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
  return {};
}

Status WinShell::focus(WindowLabel label) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  if (!SetForegroundWindow(w)) {
    // Windows keeps the foreground from a program the player is not using; a flash in the
    // taskbar is what it allows instead.
    FLASHWINFO flash{sizeof flash, w, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
  }
  return {};
}

Status WinShell::center(WindowLabel label) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  MONITORINFO info{sizeof info};
  if (!GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &info))
    return fail("No se encontro el monitor de la ventana.");
  RECT r{};
  GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  const RECT& area = info.rcWork;
  SetWindowPos(w, nullptr, area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

Status WinShell::move_physical(WindowLabel label, shell::Point at) {
  HWND w = window(label);
  if (!w) return fail(std::string(shell::kNoMainWindowText));
  if (!SetWindowPos(w, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) return last_error();
  return {};
}

std::optional<double> WinShell::scale_factor(WindowLabel label) {
  HWND w = window(label);
  if (!w) return std::nullopt;
  const UINT dpi = GetDpiForWindow(w);
  if (dpi == 0) return std::nullopt;
  return dpi / 96.0;
}

std::optional<shell::MonitorArea> WinShell::monitor(WindowLabel label) {
  HWND w = window(label);
  if (!w) return std::nullopt;
  // The card is placed at the pointer, so its monitor is the pointer's.
  HMONITOR m = nullptr;
  if (label == WindowLabel::tray_status) {
    POINT at{};
    GetCursorPos(&at);
    m = MonitorFromPoint(at, MONITOR_DEFAULTTONULL);
  } else {
    m = MonitorFromWindow(w, MONITOR_DEFAULTTONULL);
  }
  MONITORINFO info{sizeof info};
  if (!m || !GetMonitorInfoW(m, &info)) return std::nullopt;
  const RECT& r = info.rcMonitor;
  return shell::MonitorArea{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Status WinShell::start_drag() {
  if (!main_) return fail(std::string(shell::kNoMainWindowText));
  // The web view holds the capture of the button press; the move loop starts once the reply
  // has gone back, as if the press had landed on a caption.
  ReleaseCapture();
  POINT at{};
  GetCursorPos(&at);
  PostMessageW(main_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
  return {};
}

Status WinShell::toggle_maximize() {
  if (!main_) return fail(std::string(shell::kNoMainWindowText));
  ShowWindow(main_, IsZoomed(main_) ? SW_RESTORE : SW_MAXIMIZE);
  return {};
}

bool WinShell::request_exit(int code) {
  PostQuitMessage(code);
  return true;
}

void WinShell::exit_now(int code) {
  remove_tray_icon();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void WinShell::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  std::thread([this, delay, work = std::move(work)]() mutable {
    std::this_thread::sleep_for(delay);
    post(std::move(work));
  }).detach();
}

}  // namespace ironvale::shell_windows
