// The HTTP client on WinHTTP. One asynchronous session per client: WinHTTP keeps and reuses
// the session's connections itself. Every operation of a request is started here and awaited in
// short slices, so the caller's abort check and the idle and whole-request limits apply even
// while the server sends nothing. Redirects are followed here rather than by WinHTTP, so that
// the limit and its error are the same as on the other platform.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/url_reference.h"
#include "platform/http.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr DWORD kReadSize = 256 * 1024;
// How long one wait for WinHTTP lasts before the abort check and the limits are looked at again.
constexpr auto kSlice = 200ms;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// WinHTTP's own text for its error codes (they live in winhttp.dll, not in the system table).
std::string winhttp_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "Error de WinHTTP " + std::to_string(code);
  return win::narrow(text) + " (os error " + std::to_string(code) + ")";
}

HttpErrorKind kind_of(DWORD code, DWORD_PTR api) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return HttpErrorKind::timeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return HttpErrorKind::connect;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return HttpErrorKind::invalid_url;
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return HttpErrorKind::too_many_redirects;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return HttpErrorKind::aborted;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return HttpErrorKind::receive;
    default:
      break;
  }
  switch (api) {
    case API_SEND_REQUEST:
    case API_WRITE_DATA:
      return HttpErrorKind::send;
    case API_RECEIVE_RESPONSE:
    case API_QUERY_DATA_AVAILABLE:
    case API_READ_DATA:
      return HttpErrorKind::receive;
    default:
      return HttpErrorKind::other;
  }
}

HttpError error_of(DWORD code, DWORD_PTR api) {
  // Wine passes some socket errors through as they are.
  if (code == WSAETIMEDOUT) code = ERROR_WINHTTP_TIMEOUT;
  if (code == WSAECONNREFUSED) code = ERROR_WINHTTP_CANNOT_CONNECT;
  if (code == WSAECONNRESET || code == WSAECONNABORTED) code = ERROR_WINHTTP_CONNECTION_ERROR;
  return HttpError{kind_of(code, api), winhttp_message(code)};
}

// What the status callback hands over to the thread that runs the request.
struct RequestState {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;      // the pending operation finished (or failed)
  DWORD error = 0;        // its error, 0 on success
  DWORD_PTR api = 0;      // which operation failed
  DWORD bytes = 0;        // bytes of a finished read
  bool sending = false;   // the request is on its way: the whole-request limit runs from here
  bool closed = false;    // WinHTTP is done with the handle and will not call back again
  bool abandoned = false; // the request's thread has left: the callback frees the state
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* state = reinterpret_cast<RequestState*>(context);
  if (!state) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    bool free_it;
    {
      std::lock_guard lock(state->mutex);
      state->closed = true;
      free_it = state->abandoned;
      if (!free_it) state->changed.notify_all();
    }
    if (free_it) delete state;
    return;
  }
  std::lock_guard lock(state->mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      state->sending = true;
      return;  // not the end of an operation: nobody waits for it
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state->sending = true;
      state->done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      state->bytes = *static_cast<const DWORD*>(info);
      state->done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state->bytes = length;
      state->done = true;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      state->error = result->dwError ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      state->api = result->dwResult;
      state->done = true;
      break;
    }
    default:
      return;
  }
  state->changed.notify_all();
}

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// The parts of an absolute http(s) URL that WinHTTP needs.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
  bool secure = false;
};

std::expected<Target, HttpError> crack(const std::string& url) {
  // A NUL would end the text WinHTTP reads; control characters have no place in a URL either.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::unexpected(HttpError{HttpErrorKind::invalid_url, winhttp_message(ERROR_WINHTTP_INVALID_URL)});
  std::wstring wide = win::widen(url);
  // The fragment stays with the client.
  if (const auto hash = wide.find(L'#'); hash != std::wstring::npos) wide.resize(hash);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    const DWORD code = wide.empty() ? ERROR_WINHTTP_INVALID_URL : GetLastError();
    return std::unexpected(HttpError{HttpErrorKind::invalid_url, winhttp_message(code)});
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected(HttpError{HttpErrorKind::invalid_url, winhttp_message(ERROR_WINHTTP_UNRECOGNIZED_SCHEME)});
  if (parts.dwHostNameLength == 0)
    return std::unexpected(HttpError{HttpErrorKind::invalid_url, winhttp_message(ERROR_WINHTTP_INVALID_URL)});
  Target t;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  if (parts.lpszUrlPath) t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty() || t.path.front() != L'/') t.path.insert(t.path.begin(), L'/');
  return t;
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD level, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, level, name, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, level, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::uint64_t n = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

class WinHttpClient;

// One request to one address: a connection handle, a request handle and the state the callback
// fills. Closing waits until WinHTTP has let go of the state.
class Exchange {
 public:
  Exchange(const HttpClientOptions& options, const HttpSink& sink, Clock::time_point& sent_at, Clock::time_point& last_byte)
      : options_(options), sink_(sink), sent_at_(sent_at), last_byte_(last_byte), state_(new RequestState) {}

  ~Exchange() { close(); }

  std::expected<void, HttpError> open(HINTERNET session, const Target& target, const HttpHeaders& headers) {
    connect_ = WinHttpConnect(session, target.host.c_str(), target.port, 0);
    if (!connect_) return std::unexpected(error_of(GetLastError(), 0));
    request_ = WinHttpOpenRequest(connect_, L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return std::unexpected(error_of(GetLastError(), 0));
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state_);
    WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    if (options_.decompress) {
      DWORD flags = WINHTTP_DECOMPRESSION_FLAG_ALL;
      decompressing_ = WinHttpSetOption(request_, WINHTTP_OPTION_DECOMPRESSION, &flags, sizeof flags);
    }
    // The connect limit covers name resolution and the connection. Waits for the server are
    // bounded by our own limits, never by WinHTTP's 30 s default; WinHTTP's receive limit is only
    // set as far out as ours so that a receive blocked inside WinHTTP ends no later than we do.
    const auto ms = [](std::chrono::milliseconds d) { return static_cast<int>(std::clamp<long long>(d.count(), 1, INT_MAX)); };
    const int connect_ms = ms(options_.connect_timeout);
    int receive_ms = 0;
    if (options_.idle_timeout) receive_ms = ms(*options_.idle_timeout);
    if (options_.total_timeout) receive_ms = receive_ms ? std::min(receive_ms, ms(*options_.total_timeout)) : ms(*options_.total_timeout);
    WinHttpSetTimeouts(request_, connect_ms, connect_ms, 0, receive_ms);
    for (const auto& [name, value] : headers) {
      const std::wstring line = win::widen(name + ": " + value);
      if (!WinHttpAddRequestHeaders(request_, line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return std::unexpected(error_of(GetLastError(), 0));
    }
    return {};
  }

  // Sends the request and waits for the response's headers.
  std::expected<void, HttpError> send() {
    pending_ = true;
    if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            reinterpret_cast<DWORD_PTR>(state_)))
      return std::unexpected(error_of(GetLastError(), API_SEND_REQUEST));
    if (auto ok = wait(); !ok) return ok;
    pending_ = true;
    if (!WinHttpReceiveResponse(request_, nullptr)) return std::unexpected(error_of(GetLastError(), API_RECEIVE_RESPONSE));
    if (auto ok = wait(); !ok) return ok;
    last_byte_ = Clock::now();
    return {};
  }

  int status() const {
    const auto text = query_header(request_, WINHTTP_QUERY_STATUS_CODE);
    if (!text) return 0;
    return static_cast<int>(parse_u64(win::narrow(*text)).value_or(0));
  }

  std::optional<std::string> header(DWORD level, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) const {
    auto text = query_header(request_, level, name);
    if (!text) return std::nullopt;
    return win::narrow(*text);
  }

  HttpResponseHead head() const {
    HttpResponseHead h;
    h.status = status();
    h.content_type = header(WINHTTP_QUERY_CONTENT_TYPE).value_or("");
    h.content_range = header(WINHTTP_QUERY_CUSTOM, L"Content-Range").value_or("");
    h.etag = header(WINHTTP_QUERY_ETAG).value_or("");
    h.last_modified = header(WINHTTP_QUERY_LAST_MODIFIED).value_or("");
    const std::string encoding = lower(header(WINHTTP_QUERY_CONTENT_ENCODING).value_or(""));
    const std::string transfer = lower(header(WINHTTP_QUERY_TRANSFER_ENCODING).value_or(""));
    const bool decoded = decompressing_ && !encoding.empty() && encoding != "identity";
    if (!decoded && transfer.find("chunked") == std::string::npos)
      if (auto length = header(WINHTTP_QUERY_CONTENT_LENGTH)) h.content_length = parse_u64(*length);
    return h;
  }

  // Reads the next piece of the body into `buffer`; 0 at its end. Asking first how much has
  // arrived keeps the read from waiting for more: Wine's read blocks the caller until the
  // buffer is full when some data is already there.
  std::expected<DWORD, HttpError> read(char* buffer, DWORD size) {
    auto available = operate([&] { return WinHttpQueryDataAvailable(request_, nullptr); }, API_QUERY_DATA_AVAILABLE);
    if (!available || *available == 0) return available;
    auto n = operate([&] { return WinHttpReadData(request_, buffer, std::min(size, *available), nullptr); }, API_READ_DATA);
    if (n && *n) last_byte_ = Clock::now();
    return n;
  }

  void close() {
    if (!state_) return;
    bool free_it = true;
    if (request_) {
      // A pending operation may still call back after this; whichever side comes last frees
      // the state. Wine finishes a blocked receive before a close returns, so a request left
      // mid-operation is closed on a thread of its own and the caller goes on at once.
      if (pending_) {
        std::thread([request = request_] { WinHttpCloseHandle(request); }).detach();
      } else {
        WinHttpCloseHandle(request_);
      }
      request_ = nullptr;
      std::lock_guard lock(state_->mutex);
      if (!state_->closed) {
        state_->abandoned = true;
        free_it = false;
      }
    }
    if (connect_) {
      WinHttpCloseHandle(connect_);
      connect_ = nullptr;
    }
    if (free_it) delete state_;
    state_ = nullptr;
  }

 private:
  // Starts one asynchronous operation and waits for its byte count.
  template <typename Start>
  std::expected<DWORD, HttpError> operate(Start start, DWORD_PTR api) {
    {
      std::lock_guard lock(state_->mutex);
      state_->bytes = 0;
    }
    pending_ = true;
    if (!start()) return std::unexpected(error_of(GetLastError(), api));
    if (auto ok = wait(); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(state_->mutex);
    return state_->bytes;
  }

  // Waits for the pending operation, looking at the abort check and the limits between slices.
  std::expected<void, HttpError> wait() {
    auto last_poll = Clock::now() - 1s;
    for (;;) {
      {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, kSlice, [&] { return state_->done; });
        if (state_->sending && sent_at_ == Clock::time_point{}) {
          sent_at_ = Clock::now();
          last_byte_ = std::max(last_byte_, sent_at_);
        }
        if (state_->done) {
          state_->done = false;
          pending_ = false;
          if (state_->error) {
            const DWORD error = std::exchange(state_->error, 0);
            return std::unexpected(error_of(error, state_->api));
          }
          break;
        }
      }
      const auto now = Clock::now();
      if (sink_.should_abort && now - last_poll >= kSlice) {
        last_poll = now;
        if (sink_.should_abort()) return std::unexpected(HttpError{HttpErrorKind::aborted, winhttp_message(ERROR_WINHTTP_OPERATION_CANCELLED)});
      }
      if (sent_at_ != Clock::time_point{}) {
        if ((options_.total_timeout && now - sent_at_ >= *options_.total_timeout) ||
            (options_.idle_timeout && now - last_byte_ >= *options_.idle_timeout))
          return std::unexpected(HttpError{HttpErrorKind::timeout, winhttp_message(ERROR_WINHTTP_TIMEOUT)});
      }
    }
    // A transfer that keeps receiving still hears the caller's abort check now and then.
    const auto now = Clock::now();
    if (sink_.should_abort && now - last_abort_poll_ >= 500ms) {
      last_abort_poll_ = now;
      if (sink_.should_abort()) return std::unexpected(HttpError{HttpErrorKind::aborted, winhttp_message(ERROR_WINHTTP_OPERATION_CANCELLED)});
    }
    return {};
  }

  const HttpClientOptions& options_;
  const HttpSink& sink_;
  Clock::time_point& sent_at_;
  Clock::time_point& last_byte_;
  Clock::time_point last_abort_poll_ = Clock::now();
  RequestState* state_;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
  bool decompressing_ = false;
  bool pending_ = false;  // an operation was started and has not reported back
};

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(const HttpClientOptions& options, HINTERNET session) : options_(options), session_(session) {}

  std::expected<HttpResponseHead, HttpError> get(const std::string& url, const HttpHeaders& headers,
                                                 const HttpSink& sink) override {
    Clock::time_point sent_at{};
    Clock::time_point last_byte = Clock::now();
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
      auto target = crack(current);
      if (!target) return std::unexpected(target.error());
      Exchange exchange(options_, sink, sent_at, last_byte);
      if (auto ok = exchange.open(session_.h, *target, headers); !ok) return std::unexpected(ok.error());
      if (auto ok = exchange.send(); !ok) return std::unexpected(ok.error());
      const int status = exchange.status();
      if (is_redirect(status)) {
        if (auto location = exchange.header(WINHTTP_QUERY_LOCATION); location && !location->empty()) {
          if (redirects >= options_.max_redirects)
            return std::unexpected(HttpError{HttpErrorKind::too_many_redirects, winhttp_message(ERROR_WINHTTP_REDIRECT_FAILED)});
          current = resolve_location(current, *location);
          continue;
        }
      }
      const HttpResponseHead head = exchange.head();
      if (sink.on_head && !sink.on_head(head))
        return std::unexpected(HttpError{HttpErrorKind::aborted, winhttp_message(ERROR_WINHTTP_OPERATION_CANCELLED)});
      buffer_local().resize(kReadSize);
      char* buffer = buffer_local().data();
      for (;;) {
        auto n = exchange.read(buffer, kReadSize);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (sink.on_chunk && !sink.on_chunk(std::string_view(buffer, *n)))
          return std::unexpected(HttpError{HttpErrorKind::aborted, winhttp_message(ERROR_WINHTTP_OPERATION_CANCELLED)});
      }
      return head;
    }
  }

 private:
  // One receive buffer per thread, kept between requests.
  static std::vector<char>& buffer_local() {
    thread_local std::vector<char> buffer;
    return buffer;
  }

  HttpClientOptions options_;
  Handle session_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> create_http_client(const HttpClientOptions& options) {
  // No agent text means no User-Agent header at all.
  const std::wstring agent = options.user_agent ? win::widen(*options.user_agent) : std::wstring();
  const wchar_t* agent_ptr = options.user_agent ? agent.c_str() : nullptr;
  HINTERNET session = WinHttpOpen(agent_ptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session)  // before Windows 8.1 there is no automatic proxy choice
    session = WinHttpOpen(agent_ptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                          WINHTTP_FLAG_ASYNC);
  if (!session) return std::unexpected(winhttp_message(GetLastError()));
  auto client = std::make_unique<WinHttpClient>(options, session);
  if (WinHttpSetStatusCallback(session, on_status,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                   WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK)
    return std::unexpected(winhttp_message(GetLastError()));
  return std::unique_ptr<HttpClient>(std::move(client));
}

}  // namespace ironvale::platform
