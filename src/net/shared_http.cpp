/*
 * Keeps one lazily made HTTP client behind a mutex and fetches text through it. get builds the
 * client from the stored factory and options on its first call. configure only swaps those
 * settings, leaving any client already made untouched. fetch_text chains get, get_into_memory with
 * no limits, and decode_body.
 */
#include "net/shared_http.h"

#include "net/charset.h"
#include "net/http_status.h"
#include "net/memory_get.h"

namespace ironvale::net {

platform::HttpClientOptions SharedHttpClient::standard_options() {
  platform::HttpClientOptions o;
  o.user_agent = "Ironvale-Launcher/1.1.85";
  o.connect_timeout = std::chrono::seconds(10);
  o.total_timeout = std::chrono::seconds(20);
  o.max_redirects = 10;
  return o;
}

SharedHttpClient::SharedHttpClient(platform::HttpClientOptions options, Factory factory)
    : options_(std::move(options)), factory_(std::move(factory)) {}

void SharedHttpClient::configure(platform::HttpClientOptions options, Factory factory) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
  factory_ = std::move(factory);
}

Result<platform::HttpClient*> SharedHttpClient::get() {
  std::lock_guard lock(mutex_);
  if (!client_) {
    auto made = factory_(options_);
    // A factory error or a null pointer leaves client_ empty, so the next get tries again.
    if (!made || !*made) return fail("no se pudo crear el cliente HTTP compartido");
    client_ = std::move(*made);
  }
  return client_.get();
}

Result<std::string> fetch_text(SharedHttpClient& shared, const std::string& url) {
  auto client = shared.get();
  if (!client) return fail(client.error());
  auto response = get_into_memory(**client, url);
  if (!response) {
    // Status failures carry no text, so the message is built from the code, e.g. "HTTP 404 Not
    // Found".
    if (response.error().kind == MemoryGetFailure::Kind::status)
      return fail("HTTP " + http_status_text(response.error().status));
    return fail(response.error().text);
  }
  return decode_body(response->body, response->head.content_type);
}

}  // namespace ironvale::net
