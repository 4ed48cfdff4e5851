#pragma once
// Small COM objects of our own: handlers the runtime calls back, and the environment options.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

#include "shell_windows/webview2_api.h"

namespace ironvale::webview2 {

inline bool same_iid(REFIID a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// A reference-counted handler of interface H whose Invoke forwards to a function.
template <class H, class A, class B>
class Handler {
 public:
  static H* make(std::function<HRESULT(A, B)> fn) { return reinterpret_cast<H*>(new Handler(std::move(fn))); }

 private:
  explicit Handler(std::function<HRESULT(A, B)> fn) : fn_(std::move(fn)) {}
  static Handler* self(H* h) { return reinterpret_cast<Handler*>(h); }

  static HRESULT STDMETHODCALLTYPE query(H* h, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (same_iid(iid, H::kIid) || same_iid(iid, IID_IUnknown)) {
      *out = h;
      add_ref(h);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(H* h) { return ++self(h)->refs_; }
  static ULONG STDMETHODCALLTYPE release(H* h) {
    const ULONG left = --self(h)->refs_;
    if (left == 0) delete self(h);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(H* h, A a, B b) { return self(h)->fn_ ? self(h)->fn_(a, b) : S_OK; }

  static constexpr typename H::Vtbl kTable = {{&query, &add_ref, &release}, &invoke};
  const typename H::Vtbl* vtbl_ = &kTable;  // first: the object's address is the interface's
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(A, B)> fn_;
};

// Makes a handler; the caller passes it on and then drops its own reference with release().
template <class H, class A, class B>
H* handler(std::function<HRESULT(A, B)> fn) {
  return Handler<H, A, B>::make(std::move(fn));
}

template <class I>
inline void release(I* p) {
  if (p) reinterpret_cast<const UnknownSlots<I>*>(p->vtbl)->Release(p);
}

// The newer interface `To` of `p` when the runtime has it, else nullptr.
template <class To, class From>
To* query(From* p) {
  if (!p) return nullptr;
  void* out = nullptr;
  // The newer interfaces nest the older tables, so the IUnknown slots always come first.
  if (FAILED(reinterpret_cast<const UnknownSlots<From>*>(p->vtbl)->QueryInterface(p, To::kIid, &out)) || !out)
    return nullptr;
  return static_cast<To*>(out);
}

// Takes a string the runtime allocated with CoTaskMemAlloc.
std::wstring take_string(LPWSTR text);

// The options handed to the environment: no extra arguments, the user's language, and the
// oldest runtime this host was written against.
ICoreWebView2EnvironmentOptions* make_environment_options();

}  // namespace ironvale::webview2
