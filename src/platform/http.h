#pragma once
// The HTTP client the core uses (libcurl on Linux, WinHTTP on Windows). One interface serves
// the page's JSON requests, the download job and the update download; each creates its own
// client with its own settings.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ironvale::platform {

struct HttpClientOptions {
  std::optional<std::string> user_agent;                   // nullopt: no User-Agent header at all
  std::chrono::milliseconds connect_timeout{10'000};
  std::optional<std::chrono::milliseconds> total_timeout;  // request sent → end of body
  std::optional<std::chrono::milliseconds> idle_timeout;   // no byte received for this long
                                                           // (counted from the request being sent;
                                                           // ends with HttpErrorKind::timeout)
  int max_redirects = 10;
  bool decompress = true;                                  // accept and decode gzip/deflate
  int max_idle_connections_per_host = 0;                   // 0: the library's default
                                                           // (libcurl: connections kept per pooled
                                                           // handle; WinHTTP manages its own pool)
};

enum class HttpErrorKind {
  timeout,            // connect or request time limit, or the idle limit
  connect,            // name resolution or connection failure
  send,               // failure while sending the request
  receive,            // failure while reading or decoding the response
  invalid_url,
  too_many_redirects,
  aborted,            // the caller's sink or abort check asked to stop
  other,
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::other;
  std::string text;  // the client's own description, shown to the player as is
};

struct HttpResponseHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;  // the exact body length when announced
  std::string content_type;
  std::string content_range;
  std::string etag;           // as sent, quotes and any W/ prefix included
  std::string last_modified;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpSink {
  // Called once with the final response's head (after redirects); false stops the transfer.
  std::function<bool(const HttpResponseHead&)> on_head;
  // Called for each chunk of the body in arrival order; false stops the transfer.
  std::function<bool(std::string_view)> on_chunk;
  // Polled at least once a second while the transfer waits for the network, even when no
  // byte arrives; true stops it with HttpErrorKind::aborted.
  std::function<bool()> should_abort;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A GET request. Returns the head of the final response once its body has been delivered
  // to the sink, or the error that ended the transfer. Safe to call from several threads.
  virtual std::expected<HttpResponseHead, HttpError> get(const std::string& url, const HttpHeaders& headers,
                                                         const HttpSink& sink) = 0;
};

std::expected<std::unique_ptr<HttpClient>, std::string> create_http_client(const HttpClientOptions& options);

// How the core makes clients: create_http_client in the programs, fakes and counters in tests.
using HttpClientFactory =
    std::function<std::expected<std::unique_ptr<HttpClient>, std::string>(const HttpClientOptions&)>;

}  // namespace ironvale::platform
