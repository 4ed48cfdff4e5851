#pragma once
// One GET whose whole body is kept in memory: the page's JSON requests, file-host pages and
// the launcher's installer. Each caller turns the failure into its own words.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/http.h"

namespace ironvale::net {

struct MemoryGetLimits {
  // A longer body is refused (stopped as soon as it is announced or passes the bound).
  std::optional<std::uint64_t> max_bytes;
  // No byte for this long, measured from the request and then from each byte received.
  std::optional<std::chrono::milliseconds> no_data;
  // Polled while the request waits or streams: a text ends it with that text.
  std::function<std::optional<std::string>()> abort_reason;
};

struct MemoryGetFailure {
  enum class Kind {
    status,     // a final status outside 200-299; `status` holds it and nothing was read
    transport,  // the client's own failure; `text` is its description
    too_large,  // the body passed max_bytes
    no_data,    // the no-data limit was reached; `text` says so
    aborted,    // abort_reason answered; `text` is its text
  };
  Kind kind = Kind::transport;
  int status = 0;
  std::string text;
  platform::HttpErrorKind error_kind = platform::HttpErrorKind::other;
  bool head_received = false;  // the failure came while the body was being read
};

struct MemoryResponse {
  platform::HttpResponseHead head;
  std::string body;
};

std::expected<MemoryResponse, MemoryGetFailure> get_into_memory(platform::HttpClient& client, const std::string& url,
                                                                 const MemoryGetLimits& limits = {},
                                                                 const platform::HttpHeaders& headers = {});

// "El servidor dejo de enviar datos durante {n} s.", n rounded up to whole seconds.
std::string no_data_text(std::chrono::milliseconds limit);

}  // namespace ironvale::net
