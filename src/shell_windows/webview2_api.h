/*
 * Lets the host call WebView2 runtime objects with types and no SDK. Each struct copies a COM
 * object's layout, which is a single vtbl pointer, so a pointer the runtime returns can be cast to
 * the struct and called as vtbl->Method(self, ...). Handlers and the environment options object
 * work the other way: the host fills these tables itself and passes them in. The newer controller
 * tables nest the older table as their first member, so slot numbers carry on from it. Objects
 * come in a fixed order: an entry point makes the environment, the environment makes controllers,
 * and each controller yields a web view and its settings.
 */
#pragma once
// The WebView2 COM interfaces this host uses, declared here because no SDK may be shipped.
// Each interface is its vtable written out as a table of function pointers: every slot in the
// published order up to the last one the host calls, with a static_assert on each slot's
// offset so a slot that moves is a build error, not a call into the wrong method. Slots the
// host never calls are kept as untyped placeholders under their published names.
#include <windows.h>
#include <objidl.h>

#include <cstddef>

namespace ironvale::webview2 {

// offsetof divided by the pointer size gives the slot index. For example, get_CoreWebView2 at slot
// 25 must sit 200 bytes into the table on a 64-bit build. The message joins the stringized table,
// member and index so a failing assert names the exact slot.
#define IV_SLOT(Vtbl, member, index) \
  static_assert(offsetof(Vtbl, member) == (index) * sizeof(void*), #Vtbl "::" #member " is not slot " #index)

// The first three slots of every COM table. Self is the first parameter of each, standing for the
// object the call is made on, so slots 0 to 2 stay typed to the interface that owns them.
template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

using Placeholder = void*;

// The registration handle an add_* method hands back.
struct EventRegistrationToken {
  // An opaque value filled in by an add_* call; the runtime defines its meaning, and the host only
  // passes its address.
  __int64 value;
};

// Field order A, R, G, B is the order the runtime expects. put_DefaultBackgroundColor receives
// this struct by value, so it must be exactly four bytes with no padding.
struct Color {
  BYTE A, R, G, B;
};
// Checks that no padding sneaks in, which would change how the value is passed by value.
static_assert(sizeof(Color) == 4);

// The only context the host passes. With it, one filter covers every kind of resource. The int
// base keeps the argument int-sized.
enum WebResourceContext : int { kResourceContextAll = 0 };

// Declared early so tables can name each other's pointer types before the full definitions below.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// {B96D755E-0319-4E92-A296-23436F46A1FC}
inline constexpr IID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
inline constexpr IID kIidEnvironmentCompleted = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
inline constexpr IID kIidControllerCompleted = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {4D00C0D1-9434-4EB6-8078-8697A560334F}
inline constexpr IID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// {C979903E-D4CA-4228-92EB-47EE3FA96EAB}
inline constexpr IID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// {F9614724-5D2B-41DC-AEF7-73D62B51543B}
inline constexpr IID kIidController3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
// {76ECEACB-0462-4D94-AC83-423A6793775E}
inline constexpr IID kIidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// {E562E4F0-D7FA-43AC-8D71-C05150499F00}
inline constexpr IID kIidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}
inline constexpr IID kIidEnvironmentOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
inline constexpr IID kIidNavigationStartingHandler = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {5B495469-E119-438A-9B18-7604F25F2E49}
inline constexpr IID kIidNavigationStartingArgs = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
// {D33A35BF-1C49-4F98-93AB-006E0533FE1C}
inline constexpr IID kIidNavigationCompletedHandler = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
// {30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}
inline constexpr IID kIidNavigationCompletedArgs = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
// {57213F19-00E6-49FA-8E07-898EA01ECBD2}
inline constexpr IID kIidWebMessageReceivedHandler = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// {0F99A40C-E962-4207-9E92-E3D542EFF849}
inline constexpr IID kIidWebMessageReceivedArgs = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
inline constexpr IID kIidNewWindowRequestedHandler = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}
inline constexpr IID kIidNewWindowRequestedArgs = {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
// {AB00B74C-15F1-4646-80E8-E76341D25D71}
inline constexpr IID kIidWebResourceRequestedHandler = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
// {453E667F-12C7-49D4-BE6D-DDBE7956F57A}
inline constexpr IID kIidWebResourceRequestedArgs = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
// {97055CD4-512C-4264-8B5F-E3F446CEA6A5}
inline constexpr IID kIidWebResourceRequest = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
// {AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}
inline constexpr IID kIidWebResourceResponse = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};

// ---- Completion and event handlers: IUnknown, then Invoke ----

template <class Self, class A, class B>
struct HandlerVtbl {
  // Invoke is slot 3, right after the three IUnknown slots; A and B are the callback's two
  // arguments.
  UnknownSlots<Self> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self*, A, B);
};

// Each handler type gets a vtbl pointer as its only member and a kIid that names its interface ID
// by type. The trailing assert pins Invoke to slot 3 for every handler the macro declares.
#define IV_HANDLER(Name, A, B, iid)                   \
  struct Name {                                       \
    using Vtbl = HandlerVtbl<Name, A, B>;             \
    static constexpr const IID& kIid = iid;           \
    const Vtbl* vtbl;                                 \
  };                                                  \
  IV_SLOT(Name::Vtbl, Invoke, 3)

// The event argument types, declared here so the handler declarations below can take pointers to
// them.
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;

// Completion handlers get the HRESULT of the asynchronous create first and the created object
// second; the object may be null on failure.
IV_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*, kIidEnvironmentCompleted);
IV_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*, kIidControllerCompleted);
// Event handlers get the sending web view and that event's arguments object.
IV_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*, kIidNavigationStartingHandler);
IV_HANDLER(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*, kIidNavigationCompletedHandler);
IV_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*, kIidWebMessageReceivedHandler);
IV_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*, kIidNewWindowRequestedHandler);
IV_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*, kIidWebResourceRequestedHandler);

// ---- Environment options (implemented by the host) ----

struct ICoreWebView2EnvironmentOptions {
  // The host implements every slot of this table, because the runtime may call any of them, so
  // each slot through 10 is typed and checked below.
  struct Vtbl {
    UnknownSlots<ICoreWebView2EnvironmentOptions> unknown;
    HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_Language)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_Language)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(ICoreWebView2EnvironmentOptions*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(ICoreWebView2EnvironmentOptions*, BOOL);
  };
  static constexpr const IID& kIid = kIidEnvironmentOptions;
  const Vtbl* vtbl;
};
// Every method is checked here, not just the ones the host calls, since the host's own table in
// webview_host.cpp fills each one by position.
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, get_AdditionalBrowserArguments, 3);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, put_AdditionalBrowserArguments, 4);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, get_Language, 5);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, put_Language, 6);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, get_TargetCompatibleBrowserVersion, 7);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, put_TargetCompatibleBrowserVersion, 8);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, get_AllowSingleSignOnUsingOSPrimaryAccount, 9);
IV_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);

// ---- Runtime objects ----

struct ICoreWebView2Environment {
  // The three slots after IUnknown, in order; the host calls all of them.
  struct Vtbl {
    UnknownSlots<ICoreWebView2Environment> unknown;
    // Asynchronous: the controller, or a failure code, arrives through the handler. The HWND is
    // the window the view is drawn into.
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(ICoreWebView2Environment*, HWND,
                                                             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
    // Builds a response from a stream, a status, a reason phrase and a header block. The host
    // builds the header block as name: value lines joined by CRLF.
    HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)(ICoreWebView2Environment*, IStream* content, int status,
                                                          LPCWSTR reason, LPCWSTR headers,
                                                          ICoreWebView2WebResourceResponse** response);
    // The string it returns is allocated by the runtime, and the caller frees it with
    // CoTaskMemFree, which take_string does.
    HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)(ICoreWebView2Environment*, LPWSTR*);
  };
  static constexpr const IID& kIid = kIidEnvironment;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2Environment::Vtbl, CreateCoreWebView2Controller, 3);
IV_SLOT(ICoreWebView2Environment::Vtbl, CreateWebResourceResponse, 4);
IV_SLOT(ICoreWebView2Environment::Vtbl, get_BrowserVersionString, 5);

// Placeholders fill the slots the host never calls, so each typed slot keeps its offset. The table
// ends at get_CoreWebView2, slot 25.
struct ICoreWebView2Controller {
  struct Vtbl {
    UnknownSlots<ICoreWebView2Controller> unknown;
    Placeholder get_IsVisible;
    HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL);
    Placeholder get_Bounds;
    // The bounds are passed by value as a RECT in the parent window's client coordinates.
    HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT);
    Placeholder get_ZoomFactor;
    Placeholder put_ZoomFactor;
    Placeholder add_ZoomFactorChanged;
    Placeholder remove_ZoomFactorChanged;
    Placeholder SetBoundsAndZoomFactor;
    Placeholder MoveFocus;
    Placeholder add_MoveFocusRequested;
    Placeholder remove_MoveFocusRequested;
    Placeholder add_GotFocus;
    Placeholder remove_GotFocus;
    Placeholder add_LostFocus;
    Placeholder remove_LostFocus;
    Placeholder add_AcceleratorKeyPressed;
    Placeholder remove_AcceleratorKeyPressed;
    Placeholder get_ParentWindow;
    Placeholder put_ParentWindow;
    HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller*);
    // The host's destructor calls this before dropping its references.
    HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
    // Hands out the controller's web view through the out parameter, which the host stores in
    // View::webview.
    HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller*, ICoreWebView2**);
  };
  static constexpr const IID& kIid = kIidController;
  const Vtbl* vtbl;
};
// Only the typed slots are checked. A missing or extra placeholder before any of them shifts its
// offset and fails here.
IV_SLOT(ICoreWebView2Controller::Vtbl, put_IsVisible, 4);
IV_SLOT(ICoreWebView2Controller::Vtbl, put_Bounds, 6);
IV_SLOT(ICoreWebView2Controller::Vtbl, NotifyParentWindowPositionChanged, 23);
IV_SLOT(ICoreWebView2Controller::Vtbl, Close, 24);
IV_SLOT(ICoreWebView2Controller::Vtbl, get_CoreWebView2, 25);

// The newer controllers extend the one above: the same first 26 slots, then their own.
struct ICoreWebView2Controller2 {
  // Nesting the whole Controller table puts the first new member at 26 × 8 = 208 bytes on a 64-bit
  // build. The same pattern lets Controller3 nest this table in turn.
  struct Vtbl {
    ICoreWebView2Controller::Vtbl base;
    Placeholder get_DefaultBackgroundColor;
    // An alpha of zero makes the view's default background fully transparent; the host uses this
    // for the tray card.
    HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(ICoreWebView2Controller2*, Color);
  };
  static constexpr const IID& kIid = kIidController2;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2Controller2::Vtbl, get_DefaultBackgroundColor, 26);
IV_SLOT(ICoreWebView2Controller2::Vtbl, put_DefaultBackgroundColor, 27);

struct ICoreWebView2Controller3 {
  struct Vtbl {
    // Controller3 continues after Controller2's slot 27, so its first member lands at 28.
    ICoreWebView2Controller2::Vtbl base;
    Placeholder get_RasterizationScale;
    // A scale factor such as 1.5 for a 144 DPI monitor, passed as a double.
    HRESULT(STDMETHODCALLTYPE* put_RasterizationScale)(ICoreWebView2Controller3*, double);
    Placeholder get_ShouldDetectMonitorScaleChanges;
    // Slot 31; its getter at 30 is never called, so it is the only one of the pair left unchecked.
    HRESULT(STDMETHODCALLTYPE* put_ShouldDetectMonitorScaleChanges)(ICoreWebView2Controller3*, BOOL);
  };
  static constexpr const IID& kIid = kIidController3;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2Controller3::Vtbl, get_RasterizationScale, 28);
IV_SLOT(ICoreWebView2Controller3::Vtbl, put_RasterizationScale, 29);
IV_SLOT(ICoreWebView2Controller3::Vtbl, put_ShouldDetectMonitorScaleChanges, 31);

// Each setting is a getter and setter pair. The host only calls setters, so only the setters are
// typed.
struct ICoreWebView2Settings {
  struct Vtbl {
    UnknownSlots<ICoreWebView2Settings> unknown;
    Placeholder get_IsScriptEnabled;
    Placeholder put_IsScriptEnabled;
    Placeholder get_IsWebMessageEnabled;
    HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(ICoreWebView2Settings*, BOOL);
    Placeholder get_AreDefaultScriptDialogsEnabled;
    Placeholder put_AreDefaultScriptDialogsEnabled;
    Placeholder get_IsStatusBarEnabled;
    HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings*, BOOL);
    Placeholder get_AreDevToolsEnabled;
    HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL);
    Placeholder get_AreDefaultContextMenusEnabled;
    HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL);
    Placeholder get_AreHostObjectsAllowed;
    HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(ICoreWebView2Settings*, BOOL);
    Placeholder get_IsZoomControlEnabled;
    HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(ICoreWebView2Settings*, BOOL);
  };
  static constexpr const IID& kIid = kIidSettings;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2Settings::Vtbl, put_IsWebMessageEnabled, 6);
IV_SLOT(ICoreWebView2Settings::Vtbl, put_IsStatusBarEnabled, 10);
IV_SLOT(ICoreWebView2Settings::Vtbl, put_AreDevToolsEnabled, 12);
IV_SLOT(ICoreWebView2Settings::Vtbl, put_AreDefaultContextMenusEnabled, 14);
IV_SLOT(ICoreWebView2Settings::Vtbl, put_AreHostObjectsAllowed, 16);
IV_SLOT(ICoreWebView2Settings::Vtbl, put_IsZoomControlEnabled, 18);

// The table stops at AddWebResourceRequestedFilter, slot 57, the last method the host calls; any
// slot after it is left out.
struct ICoreWebView2 {
  struct Vtbl {
    UnknownSlots<ICoreWebView2> unknown;
    // Returns a settings object the caller must release.
    HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings**);
    Placeholder get_Source;
    // Starts an asynchronous navigation; the NavigationStarting and NavigationCompleted events
    // report its progress.
    HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR);
    Placeholder NavigateToString;
    // Each add_* takes a handler and writes a registration token. The host registers five handlers
    // and never removes them.
    HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*,
                                                       EventRegistrationToken*);
    Placeholder remove_NavigationStarting;
    Placeholder add_ContentLoading;
    Placeholder remove_ContentLoading;
    Placeholder add_SourceChanged;
    Placeholder remove_SourceChanged;
    Placeholder add_HistoryChanged;
    Placeholder remove_HistoryChanged;
    HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)(ICoreWebView2*, ICoreWebView2NavigationCompletedEventHandler*,
                                                        EventRegistrationToken*);
    Placeholder remove_NavigationCompleted;
    Placeholder add_FrameNavigationStarting;
    Placeholder remove_FrameNavigationStarting;
    Placeholder add_FrameNavigationCompleted;
    Placeholder remove_FrameNavigationCompleted;
    Placeholder add_ScriptDialogOpening;
    Placeholder remove_ScriptDialogOpening;
    Placeholder add_PermissionRequested;
    Placeholder remove_PermissionRequested;
    Placeholder add_ProcessFailed;
    Placeholder remove_ProcessFailed;
    Placeholder AddScriptToExecuteOnDocumentCreated;
    Placeholder RemoveScriptToExecuteOnDocumentCreated;
    Placeholder ExecuteScript;
    Placeholder CapturePreview;
    Placeholder Reload;
    // Sends a JSON text to the page; its return value is what WebViewHost::post reports.
    HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(ICoreWebView2*, LPCWSTR);
    Placeholder PostWebMessageAsString;
    HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler*,
                                                       EventRegistrationToken*);
    Placeholder remove_WebMessageReceived;
    Placeholder CallDevToolsProtocolMethod;
    Placeholder get_BrowserProcessId;
    Placeholder get_CanGoBack;
    Placeholder get_CanGoForward;
    Placeholder GoBack;
    Placeholder GoForward;
    Placeholder GetDevToolsProtocolEventReceiver;
    Placeholder Stop;
    HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler*,
                                                       EventRegistrationToken*);
    Placeholder remove_NewWindowRequested;
    Placeholder add_DocumentTitleChanged;
    Placeholder remove_DocumentTitleChanged;
    Placeholder get_DocumentTitle;
    Placeholder AddHostObjectToScript;
    Placeholder RemoveHostObjectFromScript;
    Placeholder OpenDevToolsWindow;
    Placeholder add_ContainsFullScreenElementChanged;
    Placeholder remove_ContainsFullScreenElementChanged;
    Placeholder get_ContainsFullScreenElement;
    HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler*,
                                                         EventRegistrationToken*);
    Placeholder remove_WebResourceRequested;
    // Takes a URI pattern with a trailing wildcard and a context. WebResourceRequested only fires
    // for requests that match a registered filter.
    HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(ICoreWebView2*, LPCWSTR, WebResourceContext);
  };
  static constexpr const IID& kIid = kIidWebView;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2::Vtbl, get_Settings, 3);
IV_SLOT(ICoreWebView2::Vtbl, Navigate, 5);
IV_SLOT(ICoreWebView2::Vtbl, add_NavigationStarting, 7);
IV_SLOT(ICoreWebView2::Vtbl, add_NavigationCompleted, 15);
IV_SLOT(ICoreWebView2::Vtbl, PostWebMessageAsJson, 32);
IV_SLOT(ICoreWebView2::Vtbl, add_WebMessageReceived, 34);
IV_SLOT(ICoreWebView2::Vtbl, add_NewWindowRequested, 44);
IV_SLOT(ICoreWebView2::Vtbl, add_WebResourceRequested, 55);
IV_SLOT(ICoreWebView2::Vtbl, AddWebResourceRequestedFilter, 57);

// put_Cancel at slot 8 stops the navigation; the host calls it for any URI outside the page's
// origin.
struct ICoreWebView2NavigationStartingEventArgs {
  struct Vtbl {
    UnknownSlots<ICoreWebView2NavigationStartingEventArgs> unknown;
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR*);
    Placeholder get_IsUserInitiated;
    Placeholder get_IsRedirected;
    Placeholder get_RequestHeaders;
    Placeholder get_Cancel;
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL);
  };
  static constexpr const IID& kIid = kIidNavigationStartingArgs;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2NavigationStartingEventArgs::Vtbl, get_Uri, 3);
IV_SLOT(ICoreWebView2NavigationStartingEventArgs::Vtbl, put_Cancel, 8);

// get_IsSuccess is the only member the host reads.
struct ICoreWebView2NavigationCompletedEventArgs {
  struct Vtbl {
    UnknownSlots<ICoreWebView2NavigationCompletedEventArgs> unknown;
    HRESULT(STDMETHODCALLTYPE* get_IsSuccess)(ICoreWebView2NavigationCompletedEventArgs*, BOOL*);
  };
  static constexpr const IID& kIid = kIidNavigationCompletedArgs;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2NavigationCompletedEventArgs::Vtbl, get_IsSuccess, 3);

// get_Source gives the origin of the sending document. TryGetWebMessageAsString returns a failure
// code when the message is not a string, and the host then uses an empty text.
struct ICoreWebView2WebMessageReceivedEventArgs {
  struct Vtbl {
    UnknownSlots<ICoreWebView2WebMessageReceivedEventArgs> unknown;
    HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
    Placeholder get_WebMessageAsJson;
    HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
  };
  static constexpr const IID& kIid = kIidWebMessageReceivedArgs;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2WebMessageReceivedEventArgs::Vtbl, get_Source, 3);
IV_SLOT(ICoreWebView2WebMessageReceivedEventArgs::Vtbl, TryGetWebMessageAsString, 5);

// Setting Handled without providing a new window means no window opens.
struct ICoreWebView2NewWindowRequestedEventArgs {
  struct Vtbl {
    UnknownSlots<ICoreWebView2NewWindowRequestedEventArgs> unknown;
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR*);
    Placeholder put_NewWindow;
    Placeholder get_NewWindow;
    HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL);
  };
  static constexpr const IID& kIid = kIidNewWindowRequestedArgs;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2NewWindowRequestedEventArgs::Vtbl, get_Uri, 3);
IV_SLOT(ICoreWebView2NewWindowRequestedEventArgs::Vtbl, put_Handled, 6);

// The URI is the only part of a request the host reads.
struct ICoreWebView2WebResourceRequest {
  struct Vtbl {
    UnknownSlots<ICoreWebView2WebResourceRequest> unknown;
    HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest*, LPWSTR*);
  };
  static constexpr const IID& kIid = kIidWebResourceRequest;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2WebResourceRequest::Vtbl, get_Uri, 3);

// get_Request hands out a request the caller releases. put_Response installs the host's answer in
// place of a network load.
struct ICoreWebView2WebResourceRequestedEventArgs {
  struct Vtbl {
    UnknownSlots<ICoreWebView2WebResourceRequestedEventArgs> unknown;
    HRESULT(STDMETHODCALLTYPE* get_Request)(ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceRequest**);
    Placeholder get_Response;
    HRESULT(STDMETHODCALLTYPE* put_Response)(ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse*);
  };
  static constexpr const IID& kIid = kIidWebResourceRequestedArgs;
  const Vtbl* vtbl;
};
IV_SLOT(ICoreWebView2WebResourceRequestedEventArgs::Vtbl, get_Request, 3);
IV_SLOT(ICoreWebView2WebResourceRequestedEventArgs::Vtbl, put_Response, 5);

// Only passed along: the host makes one with the environment and hands it to the event.
struct ICoreWebView2WebResourceResponse {
  // The table is IUnknown alone because the host only passes the object along and releases it.
  struct Vtbl {
    UnknownSlots<ICoreWebView2WebResourceResponse> unknown;
  };
  static constexpr const IID& kIid = kIidWebResourceResponse;
  const Vtbl* vtbl;
};

#undef IV_HANDLER

// The loader's entry point (in WebView2Loader.dll) and the runtime client's (in the runtime's
// EmbeddedBrowserWebView.dll), which the loader itself calls.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(LPCWSTR browser_folder, LPCWSTR user_data_folder,
                                                               ICoreWebView2EnvironmentOptions* options,
                                                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
// The name looked up with GetProcAddress in the loader DLL found beside the program.
inline constexpr const char* kLoaderEntryPoint = "CreateCoreWebView2EnvironmentWithOptions";
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_type,
                                                            LPCWSTR user_data_folder, IUnknown* options,
                                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
// The name looked up in the runtime client DLL. Its function takes check_running_instance and
// runtime_type ahead of the user data folder, and takes the options as a plain IUnknown.
inline constexpr const char* kClientEntryPoint = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace ironvale::webview2
