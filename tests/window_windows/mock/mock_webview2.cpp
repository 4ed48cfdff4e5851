// A stand-in WebView2 runtime for tests: it exports both entry points the launcher may use
// (the loader's and the runtime client's), implements the interfaces the launcher declares,
// plays a page that loads from the launcher's own resource answers, and records every call
// the launcher makes, one line each, in the file named by IRONVALE_MOCK_WEBVIEW2_LOG.
//
// A test speaks for the page through the file named by IRONVALE_MOCK_WEBVIEW2_CONTROL, read
// as it grows; each line is acted on once that view's page has loaded:
//   <view> message <text>              the page posts <text>
//   <view> message-from <origin> <text> a document of another origin posts <text>
//   <view> navigate <uri>              the page tries to navigate
//   <view> new-window <uri>            the page tries to open a window
//   <view> resource <uri>              the page requests a resource
//   <view> resource-unfiltered <uri>   the same, offered to the host whatever its filters
// <view> is "main" or "tray". IRONVALE_MOCK_WEBVIEW2_OLD=1 plays a runtime that has only the
// first controller interface; IRONVALE_MOCK_WEBVIEW2_FAIL_VIEW=<view> one that cannot make
// that view (its controller completes with E_FAIL).
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/win_text.h"

#include "shell_windows/com_object.h"
#include "shell_windows/webview2_api.h"

using namespace ironvale::webview2;

namespace {

using ironvale::platform::win::narrow;
using ironvale::platform::win::widen;

// The copy is allocated with CoTaskMemAlloc because COM string out-parameters are freed by the
// caller with CoTaskMemFree. The terminating zero is copied as well.
LPWSTR co_string(const std::wstring& s) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
  return out;
}

// Each line is appended and the file closed right away, so a test reading the log sees every call
// as soon as it returns.
void record(const std::string& line) {
  const char* path = std::getenv("IRONVALE_MOCK_WEBVIEW2_LOG");
  if (!path || !*path) return;
  std::string clean = line;
  // Newlines inside a value are replaced with spaces to keep one record per line.
  for (char& c : clean)
    if (c == '\n') c = ' ';
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", clean.c_str());
    std::fclose(f);
  }
}

bool view_fails(const std::string& view) {
  const char* v = std::getenv("IRONVALE_MOCK_WEBVIEW2_FAIL_VIEW");
  // The view fails only when the variable names it exactly, "main" or "tray".
  return v && view == v;
}

bool old_runtime() {
  const char* v = std::getenv("IRONVALE_MOCK_WEBVIEW2_OLD");
  return v && *v == '1';
}

// Work for later, on the thread's message loop, as the real runtime calls back.
std::map<UINT_PTR, std::function<void()>>& pending() {
  // Work waiting to run is stored here, keyed by the id of the timer that will run it.
  static std::map<UINT_PTR, std::function<void()>> p;
  return p;
}
// The timer is killed first, so each piece of work runs once. The work is moved out and erased
// before it runs, so work that schedules more with later() does not touch a map entry in use.
void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto it = pending().find(id);
  if (it == pending().end()) return;
  auto work = std::move(it->second);
  pending().erase(it);
  work();
}
void later(std::function<void()> work, UINT ms = 1) {
  // With no window, SetTimer returns a fresh id, and the callback runs from the message loop of
  // the thread that set it.
  const UINT_PTR id = SetTimer(nullptr, 0, ms, &run_pending);
  pending()[id] = std::move(work);
}

template <class I>
void add_ref(I* p) {
  // The reference is added through the interface's own table, for any interface whose table begins
  // with the IUnknown slots.
  reinterpret_cast<const UnknownSlots<I>*>(p->vtbl)->AddRef(p);
}

// IUnknown for a mock object type T whose first member is its table pointer.
#define MOCK_UNKNOWN(T, I, ...)                                                            \
  static HRESULT STDMETHODCALLTYPE qi(I* self, REFIID iid, void** out) {                 \
    for (const IID* known : {&IID_IUnknown, __VA_ARGS__})                                 \
      if (same_iid(iid, *known)) {                                                        \
        *out = self;                                                                      \
        ++reinterpret_cast<T*>(self)->refs;                                               \
        return S_OK;                                                                      \
      }                                                                                   \
    *out = nullptr;                                                                       \
    return E_NOINTERFACE;                                                                 \
  }                                                                                       \
  static ULONG STDMETHODCALLTYPE addref(I* self) { return ++reinterpret_cast<T*>(self)->refs; } \
  static ULONG STDMETHODCALLTYPE rel(I* self) {                                           \
    const ULONG left = --reinterpret_cast<T*>(self)->refs;                                \
    if (left == 0) delete reinterpret_cast<T*>(self);                                     \
    return left;                                                                          \
  }

// ---- Small argument objects ----

struct Request {
  // The table pointer must come first, because the object's address is handed out as the interface
  // pointer and cast back.
  const ICoreWebView2WebResourceRequest::Vtbl* vtbl = &table;
  // The creator holds the first reference; the last release deletes the object.
  std::atomic<ULONG> refs{1};
  std::wstring uri;
  using I = ICoreWebView2WebResourceRequest;
  // QueryInterface answers IUnknown and the listed interface id with the object itself, adding a
  // reference.
  MOCK_UNKNOWN(Request, I, &kIidWebResourceRequest)
  static HRESULT STDMETHODCALLTYPE get_uri(I* self, LPWSTR* out) {
    *out = co_string(reinterpret_cast<Request*>(self)->uri);
    return S_OK;
  }
  // Only the slots the launcher calls are filled in.
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &get_uri};
};

struct Response {
  const ICoreWebView2WebResourceResponse::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  // Holds a reference to the stream, taken in create_response and released here.
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason, headers;
  ~Response() {
    if (content) content->Release();
  }
  using I = ICoreWebView2WebResourceResponse;
  MOCK_UNKNOWN(Response, I, &kIidWebResourceResponse)
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}};
};

struct ResourceArgs {
  const ICoreWebView2WebResourceRequestedEventArgs::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  Request* request = nullptr;
  Response* response = nullptr;
  // It counts every put_response call, so the log shows whether a handler set a response more than
  // once.
  int responses_set = 0;
  using I = ICoreWebView2WebResourceRequestedEventArgs;
  MOCK_UNKNOWN(ResourceArgs, I, &kIidWebResourceRequestedArgs)
  static HRESULT STDMETHODCALLTYPE get_request(I* self, ICoreWebView2WebResourceRequest** out) {
    auto* a = reinterpret_cast<ResourceArgs*>(self);
    // The caller gets its own reference to the shared request.
    ++a->request->refs;
    *out = reinterpret_cast<ICoreWebView2WebResourceRequest*>(a->request);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_response(I* self, ICoreWebView2WebResourceResponse* r) {
    auto* a = reinterpret_cast<ResourceArgs*>(self);
    // The new response gains a reference before the old one is released. Setting the same response
    // again therefore never drops it to zero in between.
    if (r) add_ref(r);
    if (a->response) Response::rel(reinterpret_cast<Response::I*>(a->response));
    a->response = reinterpret_cast<Response*>(r);
    ++a->responses_set;
    return S_OK;
  }
  // The null slot leaves get_Response unimplemented.
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &get_request, nullptr, &put_response};
};

struct StartingArgs {
  const ICoreWebView2NavigationStartingEventArgs::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  std::wstring uri;
  // A navigation goes ahead unless a handler sets this.
  BOOL cancel = FALSE;
  using I = ICoreWebView2NavigationStartingEventArgs;
  MOCK_UNKNOWN(StartingArgs, I, &kIidNavigationStartingArgs)
  static HRESULT STDMETHODCALLTYPE get_uri(I* self, LPWSTR* out) {
    *out = co_string(reinterpret_cast<StartingArgs*>(self)->uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_cancel(I* self, BOOL v) {
    reinterpret_cast<StartingArgs*>(self)->cancel = v;
    return S_OK;
  }
  // Of the navigation-starting members, only the uri getter and put_Cancel are filled in.
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &get_uri, nullptr, nullptr, nullptr, nullptr, &put_cancel};
};

struct CompletedArgs {
  const ICoreWebView2NavigationCompletedEventArgs::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  BOOL success = FALSE;
  using I = ICoreWebView2NavigationCompletedEventArgs;
  MOCK_UNKNOWN(CompletedArgs, I, &kIidNavigationCompletedArgs)
  static HRESULT STDMETHODCALLTYPE get_success(I* self, BOOL* out) {
    *out = reinterpret_cast<CompletedArgs*>(self)->success;
    return S_OK;
  }
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &get_success};
};

struct MessageArgs {
  const ICoreWebView2WebMessageReceivedEventArgs::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  // source is the origin the message claims to come from; text is the message string.
  std::wstring source, text;
  using I = ICoreWebView2WebMessageReceivedEventArgs;
  MOCK_UNKNOWN(MessageArgs, I, &kIidWebMessageReceivedArgs)
  static HRESULT STDMETHODCALLTYPE get_source(I* self, LPWSTR* out) {
    *out = co_string(reinterpret_cast<MessageArgs*>(self)->source);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_string(I* self, LPWSTR* out) {
    *out = co_string(reinterpret_cast<MessageArgs*>(self)->text);
    return S_OK;
  }
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &get_source, nullptr, &get_string};
};

struct NewWindowArgs {
  const ICoreWebView2NewWindowRequestedEventArgs::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  std::wstring uri;
  // The log shows whether the host took over the new-window request.
  BOOL handled = FALSE;
  using I = ICoreWebView2NewWindowRequestedEventArgs;
  MOCK_UNKNOWN(NewWindowArgs, I, &kIidNewWindowRequestedArgs)
  static HRESULT STDMETHODCALLTYPE get_uri(I* self, LPWSTR* out) {
    *out = co_string(reinterpret_cast<NewWindowArgs*>(self)->uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_handled(I* self, BOOL v) {
    reinterpret_cast<NewWindowArgs*>(self)->handled = v;
    return S_OK;
  }
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &get_uri, nullptr, nullptr, &put_handled};
};

// ---- Settings ----

struct Settings {
  const ICoreWebView2Settings::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  // The view name ("main" or "tray") that each recorded setting is tagged with.
  std::string view;
  using I = ICoreWebView2Settings;
  MOCK_UNKNOWN(Settings, I, &kIidSettings)
  template <int N>
  static HRESULT STDMETHODCALLTYPE put(I* self, BOOL v) {
    // N indexes these names, and the table below places put<0> to put<5> in the matching setter
    // slots.
    static constexpr const char* names[] = {"IsWebMessageEnabled", "IsStatusBarEnabled", "AreDevToolsEnabled",
                                            "AreDefaultContextMenusEnabled", "AreHostObjectsAllowed", "IsZoomControlEnabled"};
    record("setting " + reinterpret_cast<Settings*>(self)->view + " " + names[N] + "=" + (v ? "1" : "0"));
    return S_OK;
  }
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, nullptr, nullptr, nullptr, &put<0>, nullptr, nullptr, nullptr,
                                    &put<1>, nullptr, &put<2>, nullptr, &put<3>, nullptr, &put<4>, nullptr, &put<5>};
};

// ---- The web view ----

struct Environment;

// A web view belongs to one controller. It keeps the handlers the launcher adds and the filters
// that decide which requests reach the host.
struct WebView {
  const ICoreWebView2::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  std::string view;
  Environment* env = nullptr;
  // Filter URIs. A trailing * makes the rest of the filter a prefix match.
  std::vector<std::wstring> filters;
  std::vector<ICoreWebView2NavigationStartingEventHandler*> starting;
  std::vector<ICoreWebView2NavigationCompletedEventHandler*> completed;
  std::vector<ICoreWebView2WebMessageReceivedEventHandler*> messages;
  std::vector<ICoreWebView2NewWindowRequestedEventHandler*> new_windows;
  std::vector<ICoreWebView2WebResourceRequestedEventHandler*> resources;
  std::wstring source;
  // True only after the last navigation completed with status 200. Control lines for this view
  // wait until then.
  bool loaded = false;

  using I = ICoreWebView2;
  MOCK_UNKNOWN(WebView, I, &kIidWebView)
  static WebView* of(I* self) { return reinterpret_cast<WebView*>(self); }
  I* iface() { return reinterpret_cast<I*>(this); }

  static HRESULT STDMETHODCALLTYPE get_settings(I* self, ICoreWebView2Settings** out) {
    // Each call makes a new Settings object whose single reference passes to the caller.
    auto* s = new Settings;
    s->view = of(self)->view;
    *out = reinterpret_cast<ICoreWebView2Settings*>(s);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE navigate(I* self, LPCWSTR uri) {
    WebView* w = of(self);
    const std::wstring target = uri ? uri : L"";
    record("navigate " + w->view + " " + narrow(target));
    // The extra reference keeps the view alive until the delayed work releases it at the end.
    ++w->refs;
    // The navigation runs later on the message loop, like the real runtime's events. It raises
    // NavigationStarting, and unless cancelled, loads the page through request() and raises
    // NavigationCompleted.
    later([w, target] {
      if (w->start_navigation(target)) {
        const auto [status, bytes] = w->request(target);
        w->source = target;
        // A page is loaded only when a host handler answered with status 200. An uncovered or
        // unanswered request gives 0, and the load counts as failed.
        w->loaded = status == 200;
        auto* args = new CompletedArgs;
        args->success = w->loaded ? TRUE : FALSE;
        for (auto* h : w->completed) h->vtbl->Invoke(h, w->iface(), reinterpret_cast<CompletedArgs::I*>(args));
        CompletedArgs::rel(reinterpret_cast<CompletedArgs::I*>(args));
        record("loaded " + w->view + " " + (w->loaded ? "ok" : "failed"));
      }
      rel(w->iface());
    });
    return S_OK;
  }
  template <class H>
  static HRESULT add_to(std::vector<H*>& list, H* handler, EventRegistrationToken* token) {
    add_ref(handler);
    list.push_back(handler);
    // The token is the handler's 1-based position in its list.
    if (token) token->value = static_cast<__int64>(list.size());
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE add_starting(I* self, ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) {
    return add_to(of(self)->starting, h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_completed(I* self, ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) {
    return add_to(of(self)->completed, h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_message(I* self, ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken* t) {
    return add_to(of(self)->messages, h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_new_window(I* self, ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken* t) {
    return add_to(of(self)->new_windows, h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_resource(I* self, ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) {
    return add_to(of(self)->resources, h, t);
  }
  static HRESULT STDMETHODCALLTYPE add_filter(I* self, LPCWSTR uri, WebResourceContext context) {
    of(self)->filters.push_back(uri ? uri : L"");
    record("filter " + of(self)->view + " " + narrow(uri ? uri : L"") + " context=" + std::to_string(int(context)));
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE post_json(I* self, LPCWSTR json) {
    record("post " + of(self)->view + " " + narrow(json ? json : L""));
    return S_OK;
  }

  // NavigationStarting; false when the host cancelled it.
  bool start_navigation(const std::wstring& uri) {
    auto* args = new StartingArgs;
    args->uri = uri;
    // Every handler sees the same args object, so a later handler sees an earlier one's cancel.
    for (auto* h : starting) h->vtbl->Invoke(h, iface(), reinterpret_cast<StartingArgs::I*>(args));
    const bool go = !args->cancel;
    record("navigation-starting " + view + " " + narrow(uri) + " cancel=" + (go ? "0" : "1"));
    StartingArgs::rel(reinterpret_cast<StartingArgs::I*>(args));
    return go;
  }

  // A request of the page: through WebResourceRequested when a filter covers it.
  std::pair<int, size_t> request(const std::wstring& uri, bool unfiltered = false) {
    bool covered = unfiltered;
    for (const auto& f : filters) {
      const std::wstring prefix = f.ends_with(L"*") ? f.substr(0, f.size() - 1) : f;
      covered = covered || uri.starts_with(prefix);
    }
    // A request no filter covers is logged as going to the network, and it counts as status 0 with
    // no bytes.
    if (!covered) {
      record("network " + view + " " + narrow(uri));
      return {0, 0};
    }
    auto* args = new ResourceArgs;
    args->request = new Request;
    args->request->uri = uri;
    for (auto* h : resources) h->vtbl->Invoke(h, iface(), reinterpret_cast<ResourceArgs::I*>(args));
    std::pair<int, size_t> result{0, 0};
    if (Response* r = args->response) {
      size_t bytes = 0;
      if (r->content) {
        // The stream is rewound first, then read to its end, so the byte count covers the whole
        // response whatever its position was.
        LARGE_INTEGER zero{};
        r->content->Seek(zero, STREAM_SEEK_SET, nullptr);
        char buffer[4096];
        ULONG n = 0;
        while (SUCCEEDED(r->content->Read(buffer, sizeof buffer, &n)) && n > 0) bytes += n;
      }
      std::string headers = narrow(r->headers);
      // Header line breaks become " | " so the record stays on one line.
      for (std::size_t at; (at = headers.find("\r\n")) != std::string::npos;) headers.replace(at, 2, " | ");
      record("served " + view + " " + std::to_string(r->status) + " " + narrow(uri) + " bytes=" + std::to_string(bytes) +
             " responses=" + std::to_string(args->responses_set) + " headers: " + headers);
      // The result is the status and byte count of the last response set, whichever handler set
      // it.
      result = {r->status, bytes};
    } else {
      record("unanswered " + view + " " + narrow(uri));
    }
    // The creator's references to the request and the args are dropped; handlers that kept their
    // own still hold them.
    Request::rel(reinterpret_cast<Request::I*>(args->request));
    ResourceArgs::rel(reinterpret_cast<ResourceArgs::I*>(args));
    return result;
  }

  void page_message(const std::wstring& from, const std::wstring& text) {
    auto* args = new MessageArgs;
    args->source = from;
    args->text = text;
    record("message " + view + " " + narrow(text));
    // The message is logged before the handlers run, so it appears in the log ahead of any posts
    // they make in reply.
    for (auto* h : messages) h->vtbl->Invoke(h, iface(), reinterpret_cast<MessageArgs::I*>(args));
    MessageArgs::rel(reinterpret_cast<MessageArgs::I*>(args));
  }

  void new_window(const std::wstring& uri) {
    auto* args = new NewWindowArgs;
    args->uri = uri;
    for (auto* h : new_windows) h->vtbl->Invoke(h, iface(), reinterpret_cast<NewWindowArgs::I*>(args));
    record("new-window " + view + " " + narrow(uri) + " handled=" + (args->handled ? "1" : "0"));
    NewWindowArgs::rel(reinterpret_cast<NewWindowArgs::I*>(args));
  }

  // Designated initializers name each slot, so every unnamed slot stays null.
  static constexpr I::Vtbl table = {.unknown = {&qi, &addref, &rel},
                                    .get_Settings = &get_settings,
                                    .Navigate = &navigate,
                                    .add_NavigationStarting = &add_starting,
                                    .add_NavigationCompleted = &add_completed,
                                    .PostWebMessageAsJson = &post_json,
                                    .add_WebMessageReceived = &add_message,
                                    .add_NewWindowRequested = &add_new_window,
                                    .add_WebResourceRequested = &add_resource,
                                    .AddWebResourceRequestedFilter = &add_filter};
};

// Every web view created, in order of creation; the code here never removes one, and find_view
// takes the first with a given name.
std::vector<WebView*>& views() {
  static std::vector<WebView*> v;
  return v;
}

// ---- The controller ----

struct Controller {
  // The table is the newest controller layout, which starts with the older ones, so one table
  // serves all three interfaces.
  const ICoreWebView2Controller3::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  WebView* webview = nullptr;
  std::string view;

  using I = ICoreWebView2Controller;
  static HRESULT STDMETHODCALLTYPE qi(I* self, REFIID iid, void** out) {
    // Controller2 and Controller3 are refused when the old runtime is played. The launcher then
    // sees only the first controller interface.
    const bool newer = same_iid(iid, kIidController2) || same_iid(iid, kIidController3);
    if (same_iid(iid, IID_IUnknown) || same_iid(iid, kIidController) || (newer && !old_runtime())) {
      *out = self;
      ++reinterpret_cast<Controller*>(self)->refs;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE addref(I* self) { return ++reinterpret_cast<Controller*>(self)->refs; }
  static ULONG STDMETHODCALLTYPE rel(I* self) {
    const ULONG left = --reinterpret_cast<Controller*>(self)->refs;
    if (left == 0) delete reinterpret_cast<Controller*>(self);
    return left;
  }
  // Every controller interface pointer is the object's own address, so any of them converts back
  // the same way.
  static Controller* of(void* self) { return static_cast<Controller*>(self); }
  static HRESULT STDMETHODCALLTYPE put_visible(ICoreWebView2Controller* self, BOOL v) {
    record("visible " + of(self)->view + " " + (v ? "1" : "0"));
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller* self, RECT r) {
    record("bounds " + of(self)->view + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE notify(ICoreWebView2Controller*) { return S_OK; }
  static HRESULT STDMETHODCALLTYPE close(ICoreWebView2Controller* self) {
    record("close " + of(self)->view);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_webview(ICoreWebView2Controller* self, ICoreWebView2** out) {
    ++of(self)->webview->refs;
    *out = of(self)->webview->iface();
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_background(ICoreWebView2Controller2* self, Color c) {
    record("background " + of(self)->view + " A=" + std::to_string(c.A) + " R=" + std::to_string(c.R) + " G=" +
           std::to_string(c.G) + " B=" + std::to_string(c.B));
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_scale(ICoreWebView2Controller3* self, double s) {
    char text[32];
    // The scale is logged with two decimals, so 1.5 records as 1.50.
    std::snprintf(text, sizeof text, "%.2f", s);
    record("scale " + of(self)->view + " " + text);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE put_detect(ICoreWebView2Controller3* self, BOOL v) {
    record("detect-scale " + of(self)->view + " " + (v ? "1" : "0"));
    return S_OK;
  }
  static constexpr ICoreWebView2Controller3::Vtbl table = {
      .base = {.base = {.unknown = {&qi, &addref, &rel},
                        .put_IsVisible = &put_visible,
                        .put_Bounds = &put_bounds,
                        .NotifyParentWindowPositionChanged = &notify,
                        .Close = &close,
                        .get_CoreWebView2 = &get_webview},
               .put_DefaultBackgroundColor = &put_background},
      .put_RasterizationScale = &put_scale,
      .put_ShouldDetectMonitorScaleChanges = &put_detect};
};

// ---- The environment ----

struct Environment {
  const ICoreWebView2Environment::Vtbl* vtbl = &table;
  std::atomic<ULONG> refs{1};
  using I = ICoreWebView2Environment;
  MOCK_UNKNOWN(Environment, I, &kIidEnvironment)

  static HRESULT STDMETHODCALLTYPE create_controller(I*, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
    wchar_t cls[128] = L"";
    GetClassNameW(parent, cls, 128);
    // The view is chosen by the parent window's class name: a name containing TrayStatus gives
    // "tray", and any other name gives "main".
    const std::string view = std::wstring(cls).find(L"TrayStatus") != std::wstring::npos ? "tray" : "main";
    record("create-controller " + view + " " + narrow(cls));
    add_ref(h);
    // The controller is delivered later on the message loop. A failing view gets E_FAIL and no
    // controller, and the handler reference taken above is released on both paths.
    later([h, view] {
      if (view_fails(view)) {
        record("controller-failed " + view);
        h->vtbl->Invoke(h, E_FAIL, nullptr);
        release(h);
        return;
      }
      auto* c = new Controller;
      c->view = view;
      c->webview = new WebView;
      c->webview->view = view;
      // Registering the view lets control lines find it by name.
      views().push_back(c->webview);
      h->vtbl->Invoke(h, S_OK, reinterpret_cast<ICoreWebView2Controller*>(c));
      // The creator's reference is dropped after the handler runs; the controller lives on only if
      // the handler kept a reference.
      Controller::rel(reinterpret_cast<ICoreWebView2Controller*>(c));
      release(h);
    });
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE create_response(I*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** out) {
    auto* r = new Response;
    // The response keeps its own reference to the stream until it is destroyed.
    if (content) content->AddRef();
    r->content = content;
    r->status = status;
    r->reason = reason ? reason : L"";
    r->headers = headers ? headers : L"";
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(r);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE version(I*, LPWSTR* out) {
    *out = co_string(L"mock-120.0.0.0");
    return S_OK;
  }
  static constexpr I::Vtbl table = {{&qi, &addref, &rel}, &create_controller, &create_response, &version};
};

// ---- The test's voice for the page ----

std::string control_read;  // what has been read of the control file
// Complete control lines read from the file but not yet acted on, in file order.
std::vector<std::string> control_waiting;

WebView* find_view(const std::string& name) {
  for (auto* v : views())
    if (v->view == name) return v;
  return nullptr;
}

// True when the line was acted on; false while its view's page has not loaded.
bool act(const std::string& line) {
  // A line with no space names no verb and is dropped, counted as acted on.
  const auto sp1 = line.find(' ');
  if (sp1 == std::string::npos) return true;
  const auto sp2 = line.find(' ', sp1 + 1);
  const std::string view = line.substr(0, sp1);
  const std::string verb = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
  std::string rest = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
  WebView* w = find_view(view);
  // A missing view or one whose page has not loaded keeps the line waiting.
  if (!w || !w->loaded) return false;
  if (verb == "message") {
    // A plain message claims the page's current address as its source.
    w->page_message(w->source, widen(rest));
  } else if (verb == "message-from") {
    const auto sp = rest.find(' ');
    // The first word after message-from is the claimed origin, and the rest is the text.
    w->page_message(widen(rest.substr(0, sp)), widen(sp == std::string::npos ? "" : rest.substr(sp + 1)));
  } else if (verb == "navigate") {
    // A page navigation raises NavigationStarting and requests the URI only if the host did not
    // cancel. It changes neither source nor loaded.
    if (w->start_navigation(widen(rest))) w->request(widen(rest));
  } else if (verb == "new-window") {
    w->new_window(widen(rest));
  } else if (verb == "resource" || verb == "resource-unfiltered") {
    // Unknown verbs fall through and are dropped as acted on.
    w->request(widen(rest), verb == "resource-unfiltered");
  }
  return true;
}

// It runs every 50 ms. It reads the whole control file, queues the lines added since the last
// read, then acts on as many waiting lines as it can.
void CALLBACK poll_control(HWND, UINT, UINT_PTR, DWORD) {
  const char* path = std::getenv("IRONVALE_MOCK_WEBVIEW2_CONTROL");
  if (path && *path) {
    if (FILE* f = std::fopen(path, "rb")) {
      std::string all;
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
      std::fclose(f);
      // New text is taken only when the file has grown and still begins with what was already
      // read. A rewritten or shortened file adds nothing.
      if (all.size() > control_read.size() && all.starts_with(control_read)) {
        std::string fresh = all.substr(control_read.size());
        // Only text up to the last newline is taken, so a partly written line stays for a later
        // poll.
        const auto last = fresh.rfind('\n');
        if (last != std::string::npos) {
          control_read += fresh.substr(0, last + 1);
          fresh.resize(last + 1);
          for (std::size_t at = 0, end; (end = fresh.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = fresh.substr(at, end - at);
            // A trailing CR is removed, so files with CRLF line ends work too, and empty lines are
            // skipped.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) control_waiting.push_back(line);
          }
        }
      }
    }
  }
  // In order: a line waits for its view, and the lines after it wait behind it.
  while (!control_waiting.empty() && act(control_waiting.front())) control_waiting.erase(control_waiting.begin());
}

HRESULT create(const char* entry, LPCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // It records "none" when no options are given or no target version is set.
  std::string target = "none";
  if (options) {
    LPWSTR v = nullptr;
    if (SUCCEEDED(options->vtbl->get_TargetCompatibleBrowserVersion(options, &v)) && v) {
      target = narrow(v);
      CoTaskMemFree(v);
    }
  }
  record(std::string("entry ") + entry + " userdata=" + narrow(user_data ? user_data : L"") + " target=" + target);
  // A missing handler fails only after the call has been recorded.
  if (!handler) return E_POINTER;
  add_ref(handler);
  // A repeating timer with no handler entry in pending; it starts polling the control file for the
  // whole run.
  SetTimer(nullptr, 0, 50, &poll_control);
  // The environment arrives through the handler on the message loop, and the handler reference
  // taken above is released after it runs.
  later([handler] {
    auto* env = new Environment;
    handler->vtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(env));
    Environment::rel(reinterpret_cast<Environment::I*>(env));
    release(handler);
  });
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR, LPCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The loader's entry point; its first argument, the browser folder, is ignored.
  return create("loader", user_data, options, handler);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtime_type, LPCWSTR user_data, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The runtime client's entry point. Runtime type 0 is recorded as "client" and any other value
  // as "client-embedded".
  return create(runtime_type == 0 ? "client" : "client-embedded", user_data,
                reinterpret_cast<ICoreWebView2EnvironmentOptions*>(options), handler);
}
