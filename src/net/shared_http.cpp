#include "net/shared_http.h"

#include "net/charset.h"
#include "net/http_status.h"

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
    if (!made || !*made) return fail("no se pudo crear el cliente HTTP compartido");
    client_ = std::move(*made);
  }
  return client_.get();
}

Result<std::string> fetch_text(SharedHttpClient& shared, const std::string& url) {
  auto client = shared.get();
  if (!client) return fail(client.error());
  std::string body;
  int refused_status = 0;
  platform::HttpSink sink;
  sink.on_head = [&](const platform::HttpResponseHead& head) {
    // A refused status needs no body: stop before reading it.
    if (head.status >= 200 && head.status <= 299) return true;
    refused_status = head.status;
    return false;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto head = (*client)->get(url, {}, sink);
  if (refused_status) return fail("HTTP " + http_status_text(refused_status));
  if (!head) return fail(head.error().text);
  return decode_body(body, head->content_type);
}

}  // namespace ironvale::net
