// The HTTP client on libcurl. Each client keeps a small pool of easy handles: a handle is used
// by one request at a time and keeps its own live connections when it goes back to the pool, so
// consecutive requests (the download job's files, the page's JSON calls) reuse them. DNS answers
// and TLS sessions are shared between the handles of a client.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>

#include "platform/http.h"

namespace ironvale::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Handles kept idle per client; extra handles made by a burst of parallel requests are closed.
constexpr std::size_t kPooledHandles = 8;
// Big receive buffer: fewer callbacks and system calls on long downloads.
constexpr long kReceiveBuffer = 512 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    std::string_view d = trim_ows(detail);
    text += ": ";
    text += d;
  }
  return text;
}

HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return HttpErrorKind::connect;
    case CURLE_SEND_ERROR:
      return HttpErrorKind::send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return HttpErrorKind::receive;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorKind::invalid_url;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::too_many_redirects;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::aborted;
    default:
      return HttpErrorKind::other;
  }
}

void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Why a transfer was stopped from one of our callbacks.
enum class Stop { none, sink, abort, idle, total };

struct Transfer {
  const HttpClientOptions* options = nullptr;
  const HttpSink* sink = nullptr;
  CURL* easy = nullptr;

  // Head of the response being received; reset at every status line, so that after redirects
  // (and interim 1xx answers) it describes the final response.
  HttpResponseHead head;
  bool content_encoded = false;
  bool chunked = false;
  bool head_delivered = false;

  Clock::time_point started{};
  Clock::time_point last_byte{};
  bool request_sent = false;
  Clock::time_point sent_at{};
  curl_off_t received = 0;
  Stop stop = Stop::none;
  std::exception_ptr failure;  // an exception thrown by the caller's sink

  void on_header_line(std::string_view line) {
    line = trim_ows(line);
    if (line.starts_with("HTTP/")) {
      head = {};
      content_encoded = false;
      chunked = false;
      const auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        int status = 0;
        auto code = line.substr(sp + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), status);
        head.status = status;
      }
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string name = lower(trim_ows(line.substr(0, colon)));
    const std::string_view value = trim_ows(line.substr(colon + 1));
    if (name == "content-type") {
      head.content_type = value;
    } else if (name == "content-range") {
      head.content_range = value;
    } else if (name == "etag") {
      head.etag = value;
    } else if (name == "last-modified") {
      head.last_modified = value;
    } else if (name == "content-length") {
      std::uint64_t n = 0;
      const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && p == value.data() + value.size()) head.content_length = n;
    } else if (name == "content-encoding") {
      const std::string v = lower(value);
      content_encoded = !v.empty() && v != "identity";
    } else if (name == "transfer-encoding") {
      chunked = lower(value).find("chunked") != std::string::npos;
    }
  }

  // The length the caller will receive is exact only when nothing rewrites the body.
  HttpResponseHead final_head() const {
    HttpResponseHead h = head;
    if (chunked || (options->decompress && content_encoded)) h.content_length.reset();
    long code = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) h.status = static_cast<int>(code);
    return h;
  }

  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    if (!sink->on_head) return true;
    return sink->on_head(final_head());
  }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    t->on_header_line(std::string_view(data, n));
  } catch (...) {
    t->failure = std::current_exception();
    return 0;
  }
  return n;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->last_byte = Clock::now();
  t->received += static_cast<curl_off_t>(n);
  try {
    if (!t->deliver_head()) {
      t->stop = Stop::sink;
      return 0;
    }
    if (n > 0 && t->sink->on_chunk && !t->sink->on_chunk(std::string_view(data, n))) {
      t->stop = Stop::sink;
      return 0;
    }
  } catch (...) {
    t->failure = std::current_exception();
    return 0;
  }
  return n;
}

// libcurl calls this about once a second while nothing happens, and more often while bytes flow:
// the one place where the caller's abort check and our idle and whole-request limits are applied.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (!t->request_sent) {
    curl_off_t pretransfer = 0;
    if (curl_easy_getinfo(t->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0) {
      t->request_sent = true;
      t->sent_at = t->started + std::chrono::microseconds(pretransfer);
      t->last_byte = std::max(t->last_byte, t->sent_at);
    }
  }
  try {
    if (t->sink->should_abort && t->sink->should_abort()) {
      t->stop = Stop::abort;
      return 1;
    }
  } catch (...) {
    t->failure = std::current_exception();
    return 1;
  }
  if (t->request_sent) {
    if (t->options->total_timeout && now - t->sent_at >= *t->options->total_timeout) {
      t->stop = Stop::total;
      return 1;
    }
    if (t->options->idle_timeout && now - t->last_byte >= *t->options->idle_timeout) {
      t->stop = Stop::idle;
      return 1;
    }
  }
  return 0;
}

// Takes the shared data's lock for the handles of one client.
struct ShareLocks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ShareLocks*>(user)->locks[data].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) { static_cast<ShareLocks*>(user)->locks[data].unlock(); }

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(const HttpClientOptions& options) : options_(options) {}

  std::expected<void, std::string> init() {
    share_ = curl_share_init();
    if (!share_) return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, &locks_);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Prove that a handle can be made now rather than at the first request.
    CURL* probe = curl_easy_init();
    if (!probe) return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    release(probe);
    return {};
  }

  ~CurlHttpClient() override {
    for (CURL* e : idle_) curl_easy_cleanup(e);
    if (share_) curl_share_cleanup(share_);
  }

  std::expected<HttpResponseHead, HttpError> get(const std::string& url, const HttpHeaders& headers,
                                                 const HttpSink& sink) override {
    // libcurl reads the URL only up to a NUL; the rest would be silently ignored. Control
    // characters have no place in a URL either.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      return std::unexpected(
          HttpError{HttpErrorKind::invalid_url, describe(CURLE_URL_MALFORMAT, curl_url_strerror(CURLUE_MALFORMED_INPUT))});
    // libcurl would guess "http://" for a URL without a scheme; such a URL is refused instead.
    if (CURLU* parsed = curl_url()) {
      const CURLUcode uc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
      curl_url_cleanup(parsed);
      if (uc != CURLUE_OK)
        return std::unexpected(HttpError{HttpErrorKind::invalid_url, describe(CURLE_URL_MALFORMAT, curl_url_strerror(uc))});
    }
    CURL* easy = acquire();
    if (!easy) return std::unexpected(HttpError{HttpErrorKind::other, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
    struct Return {
      CurlHttpClient* self;
      CURL* easy;
      ~Return() { self->release(easy); }
    } give_back{this, easy};

    curl_slist* list = nullptr;
    struct FreeList {
      curl_slist*& l;
      ~FreeList() { curl_slist_free_all(l); }
    } free_list{list};
    for (const auto& [name, value] : headers) {
      // "Name;" is libcurl's way of sending a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) return std::unexpected(HttpError{HttpErrorKind::other, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
      list = next;
    }

    Transfer t;
    t.options = &options_;
    t.sink = &sink;
    t.easy = easy;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(std::max(options_.max_redirects, 0)));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (options_.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent->c_str());
    // An empty list asks for every encoding libcurl can decode; unset sends no Accept-Encoding
    // and leaves the body as it comes.
    if (options_.decompress) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (options_.max_idle_connections_per_host > 0)
      curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(options_.max_idle_connections_per_host));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress_callback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

    t.started = Clock::now();
    t.last_byte = t.started;
    CURLcode code = curl_easy_perform(easy);
    if (t.failure) std::rethrow_exception(t.failure);
    if (code == CURLE_OK) {
      // A response without a body reaches the sink's head callback only here.
      if (!t.deliver_head()) return std::unexpected(HttpError{HttpErrorKind::aborted, curl_easy_strerror(CURLE_WRITE_ERROR)});
      return t.final_head();
    }
    switch (t.stop) {
      case Stop::sink:
      case Stop::abort:
        return std::unexpected(HttpError{HttpErrorKind::aborted, describe(code, error_buffer)});
      case Stop::idle:
      case Stop::total: {
        // Our own limits stand in for libcurl's; report them the way libcurl reports its own.
        const auto limit = t.stop == Stop::idle ? *options_.idle_timeout : *options_.total_timeout;
        const std::string detail = (t.stop == Stop::idle ? "No data received for " : "Operation timed out after ") +
                                   std::to_string(limit.count()) + " milliseconds with " +
                                   std::to_string(t.received) + " bytes received";
        return std::unexpected(HttpError{HttpErrorKind::timeout, describe(CURLE_OPERATION_TIMEDOUT, detail.c_str())});
      }
      case Stop::none:
        break;
    }
    return std::unexpected(HttpError{kind_of(code), describe(code, error_buffer)});
  }

 private:
  CURL* acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* e = idle_.back();
        idle_.pop_back();
        // Forgets the previous request's options but keeps the handle's live connections.
        curl_easy_reset(e);
        return e;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* easy) {
    // Nothing of the finished request may point at its stack once the handle rests in the pool.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kPooledHandles) {
        idle_.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }

  HttpClientOptions options_;
  ShareLocks locks_;
  CURLSH* share_ = nullptr;
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> create_http_client(const HttpClientOptions& options) {
  ensure_curl_global();
  auto client = std::make_unique<CurlHttpClient>(options);
  if (auto ok = client->init(); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<HttpClient>(std::move(client));
}

}  // namespace ironvale::platform
