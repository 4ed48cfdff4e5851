/*
 * Finds a WebView2 runtime, starts one environment on it, and gives each of the two windows, main
 * and tray status, its own controller and web view. find_runtime picks either a loader DLL beside
 * the program or the newest registered runtime client. start hands that entry point an options
 * object and, once the environment arrives, creates controllers for windows already attached;
 * attach creates one at once if the environment already exists, so the two calls may come in
 * either order. on_controller sets up each view, serves the embedded page under its own origin,
 * refuses every other navigation and new window, and passes page messages and load results to the
 * ViewEvents callbacks. resize, set_scale and post act on a view only once its controller or web
 * view exists.
 */
#include "shell_windows/webview_host.h"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/windows/win_text.h"
#include "shell/page.h"
#include "shell_windows/com_object.h"

namespace ironvale::webview2 {

// Takes ownership of a string the runtime allocated: copies it, then frees it with CoTaskMemFree.
// A null pointer gives an empty string.
std::wstring take_string(LPWSTR text) {
  std::wstring out = text ? std::wstring(text) : std::wstring();
  if (text) CoTaskMemFree(text);
  return out;
}

namespace {

// The runtime frees what an options getter returns, so the copy is allocated with CoTaskMemAlloc.
// The byte count includes the terminator: L"" is one wide character, 2 bytes. On allocation
// failure this returns null, which callers turn into E_OUTOFMEMORY.
LPWSTR copy_for_caller(const wchar_t* text) {
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (out) std::memcpy(out, text, bytes);
  return out;
}

// vtbl must stay the first member so the object's address can be handed out as the interface
// pointer. refs starts at 1 for the reference make_environment_options returns.
struct Options {
  const ICoreWebView2EnvironmentOptions::Vtbl* vtbl;
  std::atomic<ULONG> refs{1};
};

using O = ICoreWebView2EnvironmentOptions;
// Turns an interface pointer back into the object; this only works because vtbl is the first
// field.
Options* opts(O* o) { return reinterpret_cast<Options*>(o); }

// Answers only for the options interface and IUnknown, adding a reference each time. For any other
// ID it writes null and returns E_NOINTERFACE.
HRESULT STDMETHODCALLTYPE options_query(O* o, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (same_iid(iid, O::kIid) || same_iid(iid, IID_IUnknown)) {
    *out = o;
    ++opts(o)->refs;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE options_add_ref(O* o) { return ++opts(o)->refs; }
// The call that brings the count to zero deletes the object. It returns the count left, as COM
// Release does.
ULONG STDMETHODCALLTYPE options_release(O* o) {
  const ULONG left = --opts(o)->refs;
  if (left == 0) delete opts(o);
  return left;
}
// Serves both the additional-arguments and the language getters, so the runtime gets no extra
// browser arguments and no language override.
HRESULT STDMETHODCALLTYPE options_empty(O*, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = copy_for_caller(L"");
  return *out ? S_OK : E_OUTOFMEMORY;
}
// Like every getter, this returns a fresh CoTaskMem copy, since the runtime frees it.
HRESULT STDMETHODCALLTYPE options_target(O*, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The first runtime that has every interface this host calls.
  *out = copy_for_caller(L"86.0.616.0");
  return *out ? S_OK : E_OUTOFMEMORY;
}
// Every setter accepts and drops its value, so the getters keep returning their fixed answers.
HRESULT STDMETHODCALLTYPE options_put(O*, LPCWSTR) { return S_OK; }
// Single sign-on through the operating system account is always reported as off.
HRESULT STDMETHODCALLTYPE options_get_sso(O*, BOOL* out) {
  if (!out) return E_POINTER;
  *out = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE options_put_sso(O*, BOOL) { return S_OK; }

// Filled by position in the table's declared order: arguments get and put, language get and put,
// target version get and put, then single sign-on get and put. The slot asserts check member
// offsets, not which function sits in each slot, so swapping two entries of the same type would
// still compile.
constexpr O::Vtbl kOptionsTable = {{&options_query, &options_add_ref, &options_release},
                                   &options_empty, &options_put, &options_empty, &options_put,
                                   &options_target, &options_put, &options_get_sso, &options_put_sso};

}  // namespace

// Returns one reference that the caller owns; start releases it right after the create call.
ICoreWebView2EnvironmentOptions* make_environment_options() {
  return reinterpret_cast<O*>(new Options{&kOptionsTable});
}

}  // namespace ironvale::webview2

namespace ironvale::shell_windows {

using namespace webview2;
using shell::WindowLabel;
namespace fs = std::filesystem;

namespace {

// The runtime's registration key under EdgeUpdate, holding its version ("pv") and install folder
// ("location").
constexpr wchar_t kRuntimeClientKey[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Returns an empty string if the value is missing or is not a string type. The stored data may
// lack a terminator, so the byte limit keeps one wide character free for the terminator written
// below. For example, 10 bytes read puts L'\0' at buffer[5].
std::wstring read_string(HKEY key, const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD bytes = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  buffer[bytes / sizeof(wchar_t)] = L'\0';
  return buffer;
}

// Splits a dotted version into numbers, so "120.0.2210.91" gives {120, 0, 2210, 91}. Any character
// other than a digit or a dot makes the whole result empty, and so does an empty input. Each part
// is capped at 1 << 24 (16777216) so a long run of digits cannot overflow. A trailing dot adds no
// part, so "1.2." gives {1, 2}.
std::vector<int> version_parts(const std::wstring& v) {
  std::vector<int> parts;
  int n = 0;
  bool digits = false;
  for (wchar_t c : v) {
    if (c >= L'0' && c <= L'9') {
      n = std::min(n * 10 + (c - L'0'), 1 << 24);
      digits = true;
    } else if (c == L'.') {
      parts.push_back(n);
      n = 0;
      digits = false;
    } else {
      return {};
    }
  }
  if (digits) parts.push_back(n);
  return parts;
}

// GetEnvironmentVariableW returns 0 when the variable is unset. When the buffer is too small it
// returns the size it needs, which is at least MAX_PATH. Either case gives an empty string.
std::wstring known_folder_env(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

// The numeric version is used for sorting, the text is kept for the Runtime's report, and client
// is the DLL to load.
struct Candidate {
  std::vector<int> version;
  std::wstring version_text;
  fs::path client;
};

}  // namespace

// A loader beside the program is tried first and wins outright, with client set to false and no
// version text. Only when it is absent, fails to load or lacks the entry point are the registry
// entries searched.
std::optional<Runtime> find_runtime(const std::wstring& program_dir) {
  const fs::path beside = fs::path(program_dir) / L"WebView2Loader.dll";
  std::error_code ec;
  if (fs::is_regular_file(beside, ec)) {
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own folder the place where its dependencies
    // are looked up.
    if (HMODULE module = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      if (FARPROC entry = GetProcAddress(module, kLoaderEntryPoint))
        return Runtime{module, entry, false, beside.wstring(), {}};
      FreeLibrary(module);
    }
  }
  // The Evergreen runtime registers itself per machine (normally in the 32-bit view) or, when
  // a user installed it without rights, per user; every place is read and the newest wins.
  std::vector<Candidate> found;
  // Each hive is paired with the environment variable that gives the default install root, used
  // when the key has no location value.
  const struct {
    HKEY hive;
    const wchar_t* default_root;
  } hives[] = {{HKEY_LOCAL_MACHINE, L"ProgramFiles(x86)"}, {HKEY_CURRENT_USER, L"LOCALAPPDATA"}};
  for (const auto& [hive, root_env] : hives) {
    // Both registry views are tried for each hive; a view without the key is skipped by the
    // continue.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(hive, kRuntimeClientKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
      const std::wstring pv = read_string(key, L"pv");
      std::wstring location = read_string(key, L"location");
      RegCloseKey(key);
      const auto parts = version_parts(pv);
      // An uninstalled runtime leaves "0.0.0.0" behind.
      if (parts.empty() || std::all_of(parts.begin(), parts.end(), [](int p) { return p == 0; })) continue;
      if (location.empty()) {
        const std::wstring root = known_folder_env(root_env);
        if (root.empty()) continue;
        location = root + L"\\Microsoft\\EdgeWebView\\Application";
      }
      // The layout read is location\pv\EBWebView\x64\EmbeddedBrowserWebView.dll, so only the x64
      // client is looked for. A candidate whose file is not there is dropped.
      const fs::path client = fs::path(location) / pv / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
      if (fs::is_regular_file(client, ec)) found.push_back({parts, pv, client});
    }
  }
  // Newest first, by comparing the number lists element by element: {120, 0, 1} sorts before {119,
  // 9, 9}, and {120, 0} sorts after {120, 0, 1}. The same install found in both views appears
  // twice, which is harmless.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.version > b.version; });
  // A candidate that fails to load or lacks the entry point is freed and the next older one is
  // tried.
  for (const auto& c : found) {
    HMODULE module = LoadLibraryExW(c.client.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) continue;
    if (FARPROC entry = GetProcAddress(module, kClientEntryPoint))
      return Runtime{module, entry, true, c.client.wstring(), platform::win::narrow(c.version_text)};
    FreeLibrary(module);
  }
  return std::nullopt;
}

// Per-window state. wanted is set by attach so that start's completion can create controllers for
// windows attached before the environment existed. bounds and scale are kept so a controller that
// arrives later gets the latest values.
struct WebViewHost::View {
  WindowLabel label;
  HWND window = nullptr;
  std::wstring page_path;
  bool transparent = false;
  bool wanted = false;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* webview = nullptr;
  RECT bounds{};
  double scale = 1.0;
};

// Both views are allocated here and live until the destructor. view() therefore never returns
// null, and handlers may keep a reference to a View.
WebViewHost::WebViewHost(ViewEvents events, std::string policy)
    : events_(std::move(events)), policy_(std::move(policy)),
      main_(new View{WindowLabel::main}), tray_(new View{WindowLabel::tray_status}) {}

// Close comes before the references are dropped; the environment is released last, after both
// views.
WebViewHost::~WebViewHost() {
  for (View* v : {main_, tray_}) {
    if (v->controller) v->controller->vtbl->Close(v->controller);
    release(v->webview);
    release(v->controller);
    delete v;
  }
  release(environment_);
}

// Any label other than main maps to the tray view.
WebViewHost::View* WebViewHost::view(WindowLabel label) const {
  return label == WindowLabel::main ? main_ : tray_;
}

// Asynchronous: ready is later called with either an error or an empty Status. The returned Status
// only covers a create call that fails at once, in which case ready may never be called.
Status WebViewHost::start(const Runtime& runtime, const std::wstring& user_data_folder,
                          std::function<void(Status)> ready) {
  auto* completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>(
      [this, ready](HRESULT result, ICoreWebView2Environment* env) -> HRESULT {
        // On failure ready gets the error, no environment is stored, and no controller is ever
        // created.
        if (FAILED(result) || !env) {
          ready(fail("No se pudo iniciar WebView2: " + platform::win::system_message(static_cast<DWORD>(result))));
          return S_OK;
        }
        // The handler's argument is only lent for the call, so the host takes its own reference
        // before storing it.
        reinterpret_cast<const UnknownSlots<ICoreWebView2Environment>*>(env->vtbl)->AddRef(env);
        environment_ = env;
        LPWSTR version = nullptr;
        if (SUCCEEDED(env->vtbl->get_BrowserVersionString(env, &version)))
          browser_version_ = platform::win::narrow(take_string(version));
        // ready runs before the controllers are requested, so its caller sees the environment
        // before any view exists.
        ready({});
        for (View* v : {main_, tray_})
          if (v->wanted) create_controller(*v);
        return S_OK;
      });
  ICoreWebView2EnvironmentOptions* options = make_environment_options();
  HRESULT hr;
  // The client DLL's entry point is called with check_running_instance true and runtime type 0.
  // The loader's entry point instead gets a null browser folder, leaving the choice of runtime to
  // the loader.
  if (runtime.client) {
    auto create = reinterpret_cast<CreateEnvironmentInternal>(reinterpret_cast<void*>(runtime.entry));
    hr = create(true, 0, user_data_folder.c_str(), reinterpret_cast<IUnknown*>(options), completed);
  } else {
    auto create = reinterpret_cast<CreateEnvironmentWithOptions>(reinterpret_cast<void*>(runtime.entry));
    hr = create(nullptr, user_data_folder.c_str(), options, completed);
  }
  // The host drops its own references here. Per COM rules the runtime has taken its own if it
  // keeps either object.
  release(options);
  release(completed);
  if (FAILED(hr)) return fail("No se pudo iniciar WebView2: " + platform::win::system_message(static_cast<DWORD>(hr)));
  return {};
}

// The view's first bounds are the window's client area. Without an environment, wanted leaves the
// controller to start's completion.
void WebViewHost::attach(WindowLabel label, HWND window, std::wstring page_path, bool transparent) {
  View& v = *view(label);
  v.window = window;
  v.page_path = std::move(page_path);
  v.transparent = transparent;
  v.wanted = true;
  GetClientRect(window, &v.bounds);
  if (environment_) create_controller(v);
}

// navigation_completed(false) comes first, so a listener waiting for the page load sees it end
// before the failure is reported.
void WebViewHost::view_failed(View& v, HRESULT result) {
  const std::string error = "No se pudo crear la vista web de la ventana " + std::string(shell::label_name(v.label)) + ": " +
                            platform::win::system_message(static_cast<DWORD>(result));
  std::fprintf(stderr, "[shell] %s\n", error.c_str());
  if (events_.navigation_completed) events_.navigation_completed(v.label, false);
  if (events_.view_failed) events_.view_failed(v.label, error);
}

// Requires environment_ to be set. The lambda holds v by reference, which stays valid because
// views live as long as the host.
void WebViewHost::create_controller(View& v) {
  auto* completed = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                            ICoreWebView2Controller*>([this, &v](HRESULT result, ICoreWebView2Controller* c) -> HRESULT {
    if (FAILED(result) || !c) {
      view_failed(v, FAILED(result) ? result : E_POINTER);
      return S_OK;
    }
    on_controller(v, c);
    return S_OK;
  });
  environment_->vtbl->CreateCoreWebView2Controller(environment_, v.window, completed);
  release(completed);
}

// Takes its own reference, as start does for the environment. If get_CoreWebView2 fails, the
// controller is kept but webview stays null, so ready() and post() report the view as not usable.
void WebViewHost::on_controller(View& v, ICoreWebView2Controller* controller) {
  reinterpret_cast<const UnknownSlots<ICoreWebView2Controller>*>(controller->vtbl)->AddRef(controller);
  v.controller = controller;
  if (const HRESULT got = controller->vtbl->get_CoreWebView2(controller, &v.webview); FAILED(got) || !v.webview) {
    v.webview = nullptr;
    view_failed(v, FAILED(got) ? got : E_POINTER);
    return;
  }
  ICoreWebView2* wv = v.webview;
  const WindowLabel label = v.label;

  // Web messages stay on and every browser extra is turned off: dev tools, context menus, status
  // bar, host objects and zoom. If the settings object cannot be had, the defaults are left as
  // they are.
  if (ICoreWebView2Settings* settings = nullptr; SUCCEEDED(wv->vtbl->get_Settings(wv, &settings)) && settings) {
    settings->vtbl->put_IsWebMessageEnabled(settings, TRUE);
    settings->vtbl->put_AreDevToolsEnabled(settings, FALSE);
    settings->vtbl->put_AreDefaultContextMenusEnabled(settings, FALSE);
    settings->vtbl->put_IsStatusBarEnabled(settings, FALSE);
    settings->vtbl->put_AreHostObjectsAllowed(settings, FALSE);
    settings->vtbl->put_IsZoomControlEnabled(settings, FALSE);
    release(settings);
  }

  if (v.transparent) {
    // Only the card paints; without this interface (a runtime older than 86) the view keeps
    // its white background and the window's rounded shape still cuts the corners.
    bool done = false;
    // done stays false both when Controller2 is absent and when the call fails; background_set
    // reports which happened.
    if (auto* c2 = query<ICoreWebView2Controller2>(controller)) {
      done = SUCCEEDED(c2->vtbl->put_DefaultBackgroundColor(c2, Color{0, 0, 0, 0}));
      release(c2);
    }
    if (events_.background_set) events_.background_set(label, done);
  }
  // Optional: on a runtime without Controller3 the scale is never applied. v.scale carries any
  // value set_scale stored before the controller existed.
  if (auto* c3 = query<ICoreWebView2Controller3>(controller)) {
    c3->vtbl->put_ShouldDetectMonitorScaleChanges(c3, TRUE);
    c3->vtbl->put_RasterizationScale(c3, v.scale);
    release(c3);
  }

  EventRegistrationToken token{};
  // The origin followed by a wildcard matches every request for the page's own resources.
  const std::wstring filter = std::wstring(kPageOrigin) + L"*";
  wv->vtbl->AddWebResourceRequestedFilter(wv, filter.c_str(), kResourceContextAll);
  auto* resources = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebResourceRequestedEventArgs*>(
      [this, label](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        ICoreWebView2WebResourceRequest* request = nullptr;
        if (FAILED(args->vtbl->get_Request(args, &request)) || !request) return S_OK;
        LPWSTR raw = nullptr;
        const HRESULT got = request->vtbl->get_Uri(request, &raw);
        release(request);
        if (FAILED(got)) return S_OK;
        const std::wstring uri = take_string(raw);
        // Anything outside the page's origin passes through untouched.
        if (!uri.starts_with(kPageOrigin)) return S_OK;
        const std::string page_uri = std::string(shell::kPageScheme) + "://" + std::string(shell::kPageHost) + "/" +
                                     platform::win::narrow(uri.substr(kPageOrigin.size()));
        const shell::PageResponse page = shell::serve_page(page_uri, shell::embedded_page(), policy_);
        // Content-Type comes first, then each extra header on its own CRLF-separated line, the
        // block CreateWebResourceResponse expects.
        std::string headers = "Content-Type: " + page.content_type;
        for (const auto& [name, value] : page.headers) headers += "\r\n" + name + ": " + value;
        // The memory stream is made from the body bytes and is released below whether or not a
        // response was made.
        IStream* stream = SHCreateMemStream(page.body.data(), static_cast<UINT>(page.body.size()));
        ICoreWebView2WebResourceResponse* response = nullptr;
        const std::wstring wide_headers = platform::win::widen(headers);
        // The reason phrase is "OK" for 200 and "Not Found" for every other status.
        if (stream && environment_ &&
            SUCCEEDED(environment_->vtbl->CreateWebResourceResponse(environment_, stream, page.status,
                                                                    page.status == 200 ? L"OK" : L"Not Found",
                                                                    wide_headers.c_str(), &response)) &&
            response) {
          args->vtbl->put_Response(args, response);
          release(response);
          // Reported only when a response was actually installed.
          if (events_.resource_served) events_.resource_served(label, page.status, platform::win::narrow(uri), headers);
        }
        if (stream) stream->Release();
        return S_OK;
      });
  wv->vtbl->add_WebResourceRequested(wv, resources, &token);
  release(resources);

  // The page never leaves its origin; links reach the browser through open_url.
  auto* starting = handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                           ICoreWebView2NavigationStartingEventArgs*>(
      [this, label](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        // A URI that cannot be read becomes empty, fails the origin test and is cancelled.
        LPWSTR raw = nullptr;
        const std::wstring uri = SUCCEEDED(args->vtbl->get_Uri(args, &raw)) ? take_string(raw) : std::wstring();
        if (uri.starts_with(kPageOrigin)) return S_OK;
        args->vtbl->put_Cancel(args, TRUE);
        if (events_.navigation_refused) events_.navigation_refused(label, platform::win::narrow(uri));
        return S_OK;
      });
  wv->vtbl->add_NavigationStarting(wv, starting, &token);
  release(starting);

  auto* new_window = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                             ICoreWebView2NewWindowRequestedEventArgs*>(
      [this, label](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        LPWSTR raw = nullptr;
        const std::wstring uri = SUCCEEDED(args->vtbl->get_Uri(args, &raw)) ? take_string(raw) : std::wstring();
        // Handled without a window of ours: nothing opens.
        args->vtbl->put_Handled(args, TRUE);
        if (events_.navigation_refused) events_.navigation_refused(label, platform::win::narrow(uri));
        return S_OK;
      });
  wv->vtbl->add_NewWindowRequested(wv, new_window, &token);
  release(new_window);

  auto* messages = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebMessageReceivedEventArgs*>(
      [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        // Only the page itself speaks to the launcher.
        LPWSTR raw_source = nullptr;
        const std::wstring source = SUCCEEDED(args->vtbl->get_Source(args, &raw_source)) ? take_string(raw_source) : L"";
        // An unreadable source is empty and so is refused like any foreign one.
        if (!source.starts_with(kPageOrigin)) {
          std::fprintf(stderr, "[shell] message from %s ignored\n", platform::win::narrow(source).c_str());
          return S_OK;
        }
        LPWSTR raw = nullptr;
        // A message that is not a string is no request; it is answered as malformed.
        const std::wstring text = SUCCEEDED(args->vtbl->TryGetWebMessageAsString(args, &raw)) ? take_string(raw) : L"";
        if (events_.message) events_.message(label, platform::win::narrow(text));
        return S_OK;
      });
  wv->vtbl->add_WebMessageReceived(wv, messages, &token);
  release(messages);

  auto* completed = handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationCompletedEventArgs*>(
      [this, label](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        // ok stays FALSE if get_IsSuccess fails, which reports the load as failed.
        BOOL ok = FALSE;
        args->vtbl->get_IsSuccess(args, &ok);
        if (events_.navigation_completed) events_.navigation_completed(label, ok != FALSE);
        return S_OK;
      });
  wv->vtbl->add_NavigationCompleted(wv, completed, &token);
  release(completed);

  // Every handler is registered before Navigate, so the page's first request and first message
  // already reach them.
  controller->vtbl->put_Bounds(controller, v.bounds);
  controller->vtbl->put_IsVisible(controller, TRUE);
  // The page path is appended straight to the origin to form the first URI.
  const std::wstring uri = std::wstring(kPageOrigin) + v.page_path;
  wv->vtbl->Navigate(wv, uri.c_str());
}

// The bounds are stored even without a controller, so on_controller applies the latest size when
// the view arrives.
void WebViewHost::resize(WindowLabel label, RECT bounds) {
  View& v = *view(label);
  v.bounds = bounds;
  if (v.controller) v.controller->vtbl->put_Bounds(v.controller, bounds);
}

// Stored for a controller that does not exist yet; on a runtime without Controller3 the call does
// nothing.
void WebViewHost::set_scale(WindowLabel label, double scale) {
  View& v = *view(label);
  v.scale = scale;
  if (!v.controller) return;
  if (auto* c3 = query<ICoreWebView2Controller3>(v.controller)) {
    c3->vtbl->put_RasterizationScale(c3, scale);
    release(c3);
  }
}

// Returns false before the web view exists or when the runtime refuses the message.
bool WebViewHost::post(WindowLabel label, const std::string& json) {
  View& v = *view(label);
  if (!v.webview) return false;
  const std::wstring wide = platform::win::widen(json);
  return SUCCEEDED(v.webview->vtbl->PostWebMessageAsJson(v.webview, wide.c_str()));
}

// True once get_CoreWebView2 has succeeded for that window.
bool WebViewHost::ready(WindowLabel label) const { return view(label)->webview != nullptr; }

}  // namespace ironvale::shell_windows
