#pragma once
// The process's one HTTP client for the page's JSON requests: made at its first use, even when
// the first requests race, and kept (with its open connections) until the owner goes.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/http.h"

namespace ironvale::net {

class SharedHttpClient {
 public:
  using Factory = platform::HttpClientFactory;

  // The launcher's identity, 10 s to connect, 20 s for the whole request, at most 10 redirects.
  static platform::HttpClientOptions standard_options();

  explicit SharedHttpClient(platform::HttpClientOptions options = standard_options(),
                            Factory factory = platform::create_http_client);

  // Replaces the settings of a client that has not been made yet (tests use short limits).
  void configure(platform::HttpClientOptions options, Factory factory = platform::create_http_client);

  // The client, made now if it does not exist yet. A failed creation is tried again next time.
  Result<platform::HttpClient*> get();

 private:
  std::mutex mutex_;
  platform::HttpClientOptions options_;
  Factory factory_;
  std::unique_ptr<platform::HttpClient> client_;
};

// GET `url` with the shared client and return the body as UTF-8 text, decoded by the response's
// charset. Fails with the client's text, or "HTTP {code} {reason}" for a status outside 2xx.
// The URL is not checked here: callers apply the origin rule first.
Result<std::string> fetch_text(SharedHttpClient& shared, const std::string& url);

}  // namespace ironvale::net
