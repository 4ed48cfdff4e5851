/*
 * Runs one GET through an HttpClient with a sink of three callbacks. The callbacks fill a
 * MemoryResponse and, when they stop the transfer, record why in `stopped`. on_head refuses
 * statuses outside 2xx and announced oversized bodies; on_chunk appends and enforces max_bytes;
 * should_abort is polled for the caller's abort reason and the no-data limit. After client.get
 * returns, a recorded stop is returned first, so the caller sees the reason the callbacks gave
 * whatever the client answered.
 */
#include "net/memory_get.h"

namespace ironvale::net {

namespace {
using Clock = std::chrono::steady_clock;
bool is_success(int status) { return status >= 200 && status <= 299; }
}  // namespace

std::string no_data_text(std::chrono::milliseconds limit) {
  // Rounds up: 1500 ms gives (1500 + 999) / 1000 = 2 s.
  const auto seconds = (limit.count() + 999) / 1000;
  return "El servidor dejo de enviar datos durante " + std::to_string(seconds) + " s.";
}

std::expected<MemoryResponse, MemoryGetFailure> get_into_memory(platform::HttpClient& client, const std::string& url,
                                                                 const MemoryGetLimits& limits,
                                                                 const platform::HttpHeaders& headers) {
  MemoryResponse response;
  std::optional<MemoryGetFailure> stopped;
  bool have_head = false;
  // Starting at the request means the no-data limit also covers the wait for the head.
  Clock::time_point last_byte = Clock::now();

  // Returns false so each caller can hand it straight back to the client to stop the transfer.
  const auto too_large = [&] {
    stopped = MemoryGetFailure{MemoryGetFailure::Kind::too_large, 0, {}, platform::HttpErrorKind::aborted, true};
    return false;
  };
  platform::HttpSink sink;
  sink.on_head = [&](const platform::HttpResponseHead& head) {
    have_head = true;
    response.head = head;
    last_byte = Clock::now();
    // A refused status needs no body: stop before reading it.
    if (!is_success(head.status)) {
      stopped = MemoryGetFailure{MemoryGetFailure::Kind::status, head.status, {}, platform::HttpErrorKind::aborted, false};
      return false;
    }
    // The reserve below runs only after this check, so when max_bytes is set the announced length
    // it uses never exceeds that bound.
    if (limits.max_bytes && head.content_length && *head.content_length > *limits.max_bytes) return too_large();
    if (head.content_length) response.body.reserve(static_cast<std::size_t>(*head.content_length));
    return true;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    last_byte = Clock::now();
    // Checked before appending, so the body never exceeds max_bytes: with 100 allowed and 90 held,
    // a 20-byte chunk is refused.
    if (limits.max_bytes && response.body.size() + chunk.size() > *limits.max_bytes) return too_large();
    response.body.append(chunk);
    return true;
  };
  sink.should_abort = [&] {
    // The abort reason is polled before the no-data clock, so when both apply the caller's text
    // wins.
    if (limits.abort_reason) {
      if (auto reason = limits.abort_reason()) {
        stopped = MemoryGetFailure{MemoryGetFailure::Kind::aborted, 0, std::move(*reason),
                                   platform::HttpErrorKind::aborted, have_head};
        return true;
      }
    }
    if (limits.no_data && Clock::now() - last_byte >= *limits.no_data) {
      stopped = MemoryGetFailure{MemoryGetFailure::Kind::no_data, 0, no_data_text(*limits.no_data),
                                 platform::HttpErrorKind::timeout, have_head};
      return true;
    }
    return false;
  };

  auto answer = client.get(url, headers, sink);
  if (stopped) return std::unexpected(std::move(*stopped));
  if (!answer)
    return std::unexpected(MemoryGetFailure{MemoryGetFailure::Kind::transport, 0, answer.error().text,
                                            answer.error().kind, have_head});
  // A client that skipped on_head (an empty body) still reports the final status here.
  if (!is_success(answer->status))
    return std::unexpected(
        MemoryGetFailure{MemoryGetFailure::Kind::status, answer->status, {}, platform::HttpErrorKind::aborted, false});
  // The final answer replaces the head on_head stored.
  response.head = *answer;
  return response;
}

}  // namespace ironvale::net
