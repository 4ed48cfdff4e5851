/*
 * Stands in for the platform HTTP client in tests. Each get() records the URL and headers in sent,
 * takes the next ScriptedAnswer off the front of script and plays it through the caller's sink. An
 * answer can fail before the head, deliver the head and its chunks in order, or fail after the
 * chunks. Hooks let a test act when the request arrives and before each chunk. If the sink refuses
 * the head or a chunk, or its should_abort returns true, get() stops with an aborted error. An
 * empty script yields a connect error.
 */
#pragma once
// A scripted HTTP client: each get() plays the next answer of the script.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace ironvale::testing {

struct ScriptedAnswer {
  std::optional<platform::HttpError> error_before_head;
  platform::HttpResponseHead head;
  std::vector<std::string> chunks;
  std::optional<platform::HttpError> error_after_chunks;
  // Runs before chunk i is delivered (pause or cancel from "the page" at a precise moment).
  std::function<void(std::size_t i)> before_chunk;
  // Runs when the request arrives, before anything is answered.
  std::function<void()> on_request;

  // Leaves both error fields empty. An empty content_range stands for a head without a range.
  static ScriptedAnswer ok(int status, std::vector<std::string> chunks, std::optional<std::uint64_t> length,
                           std::string content_range = {}) {
    ScriptedAnswer a;
    a.head.status = status;
    a.head.content_length = length;
    a.head.content_range = std::move(content_range);
    a.chunks = std::move(chunks);
    return a;
  }
  // Head-only answer with length 0 and no chunks, used for error statuses.
  static ScriptedAnswer status(int code) { return ok(code, {}, 0); }
  static ScriptedAnswer error(platform::HttpErrorKind kind, std::string text) {
    ScriptedAnswer a;
    a.error_before_head = platform::HttpError{kind, std::move(text)};
    return a;
  }
};

struct SentRequest {
  std::string url;
  platform::HttpHeaders headers;
  // Returns the first header whose name matches exactly, comparing case-sensitively, or "" when
  // the header is absent. Tests compare against "" to assert that no Range was sent.
  std::string header(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (k == name) return v;
    return {};
  }
};

class FakeHttpClient : public platform::HttpClient {
 public:
  std::deque<ScriptedAnswer> script;
  std::vector<SentRequest> sent;

  std::expected<platform::HttpResponseHead, platform::HttpError> get(const std::string& url,
                                                                     const platform::HttpHeaders& headers,
                                                                     const platform::HttpSink& sink) override {
    sent.push_back({url, headers});
    if (script.empty()) return std::unexpected(platform::HttpError{platform::HttpErrorKind::connect, "sin guion"});
    // The answer is moved out of the deque before any hook runs, so a hook may change the script
    // safely.
    ScriptedAnswer a = std::move(script.front());
    script.pop_front();
    if (a.on_request) a.on_request();
    const auto aborted = [] { return std::unexpected(platform::HttpError{platform::HttpErrorKind::aborted, "abortado"}); };
    if (a.error_before_head) return std::unexpected(*a.error_before_head);
    if (sink.on_head && !sink.on_head(a.head)) return aborted();
    for (std::size_t i = 0; i < a.chunks.size(); ++i) {
      // The hook runs before the abort check, so a cancel set inside it takes effect for this same
      // chunk.
      if (a.before_chunk) a.before_chunk(i);
      if (sink.should_abort && sink.should_abort()) return aborted();
      if (!sink.on_chunk(a.chunks[i])) return aborted();
    }
    if (a.error_after_chunks) return std::unexpected(*a.error_after_chunks);
    // Returns the scripted head even when fewer bytes went out than content_length announced; the
    // caller has to notice the shortfall.
    return a.head;
  }
};

}  // namespace ironvale::testing
