/*
 * Downloads a list of files into a target folder one after another, each written to a ".part" file
 * and renamed into place once complete. download_job walks the list, skips files already present
 * unless forced, and stops at the first failure, reporting it as an event; download_one_file
 * resolves file-host page links, then makes up to kMaxAttempts requests, resuming the .part with a
 * Range header and pausing between retries. Within each attempt the sink callbacks and the code
 * after the request share one Attempt record. Pause and cancel reach every wait through
 * DownloadFlags, and clocks and sleeps come from JobEnvironment's timing.
 */
#include "download/job.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <fstream>
#include <system_error>
#include <thread>

#include "download/file_host.h"
#include "common/text.h"
#include "files/file_rules.h"
#include "net/http_status.h"
#include "shell/bridge.h"

namespace ironvale::download {

namespace {

using Clock = std::chrono::steady_clock;
using platform::HttpErrorKind;

bool is_success(int status) { return status >= 200 && status <= 299; }
// 408, 429 and any 5xx are retried; any other failing status, such as 404, ends the file at once.
bool is_retryable_status(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }
// Only these transport failures are retried; any other error kind ends the file on the first
// attempt.
bool is_retryable_error(HttpErrorKind kind) {
  return kind == HttpErrorKind::timeout || kind == HttpErrorKind::connect || kind == HttpErrorKind::send ||
         kind == HttpErrorKind::receive;
}

std::string stall_text(std::chrono::milliseconds limit) {
  // Rounds up to whole seconds: 1500 ms reads "2 s", 60000 ms reads "60 s".
  const auto seconds = (limit.count() + 999) / 1000;
  return "El servidor dejo de enviar datos durante " + std::to_string(seconds) + " s.";
}

std::error_code last_io_error() {
  const int e = errno;
  // A stream failure that left errno at zero falls back to io_error, so the message always has a
  // cause.
  return e ? std::error_code(e, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

// Why a transfer stopped on our side rather than the network's.
struct StopReason {
  std::string text;
  bool stalled = false;  // counts as a failure to receive: retryable
};

// What one attempt saw.
struct Attempt {
  std::uint64_t start_offset = 0;  // size of the .part when the attempt began
  // Starts equal to start_offset and drops to 0 when the server answers with the whole file
  // instead of the requested range.
  std::uint64_t offset = 0;        // where the body lands (0 after a full answer)
  std::uint64_t downloaded = 0;
  // The offset plus the announced length, so a resumed file's total is the whole file's size;
  // without a Content-Length it equals the offset.
  std::uint64_t total = 0;
  std::optional<platform::HttpResponseHead> head;
  // Separates a failure before any body from one during the body, which picks the retry event and
  // the final checks.
  bool transfer_open = false;  // the head was accepted and the .part opened
  std::optional<StopReason> stop;
  std::ofstream out;
  std::unique_ptr<char[]> buffer;
  // When the last progress event went out; set one interval back when the .part opens so the first
  // chunk reports at once.
  Clock::time_point last_event{};
  // Time of the last chunk, reset after every pause; the stall limit is measured from it.
  Clock::time_point last_byte{};
};

}  // namespace

// Returns the reason for the first malformed item, or nullopt when all are well formed; `force`
// may be missing, null or a boolean, other fields are ignored, and an empty array passes
// (start_download refuses it later).
std::optional<std::string> check_download_files(const Json& value) {
  if (!value.is_array()) return shell::invalid_type_reason(value, "a sequence");
  for (const auto& item : value) {
    if (!item.is_object()) return shell::invalid_type_reason(item, "struct DownloadFile");
    for (const char* key : {"path", "url"}) {
      const auto it = item.find(key);
      if (it == item.end()) return std::string("missing field `") + key + "`";
      if (!it->is_string()) return shell::invalid_type_reason(*it, "a string");
    }
    if (const auto it = item.find("force"); it != item.end() && !it->is_null() && !it->is_boolean())
      return shell::invalid_type_reason(*it, "a boolean");
  }
  return std::nullopt;
}

// Expects the shape check_download_files accepts; at() on a missing field would throw. A null or
// missing `force` keeps DownloadFile's default.
std::vector<DownloadFile> read_download_files(const Json& value) {
  std::vector<DownloadFile> files;
  for (const auto& item : value) {
    DownloadFile f;
    f.path = item.at("path").get<std::string>();
    f.url = item.at("url").get<std::string>();
    if (const auto it = item.find("force"); it != item.end() && it->is_boolean()) f.force = it->get<bool>();
    files.push_back(std::move(f));
  }
  return files;
}

platform::HttpClientOptions download_client_options() {
  platform::HttpClientOptions o;
  // No total timeout: one large file may take hours, and only connecting is bounded, at 20 s.
  o.user_agent = std::nullopt;
  o.connect_timeout = std::chrono::milliseconds(20'000);
  o.total_timeout = std::nullopt;
  // A silent server is caught by the job itself, which does not count paused time.
  o.idle_timeout = std::nullopt;
  // Without decompression the bytes counted and written are the bytes the server sends, which is
  // what Range offsets and Content-Length count.
  o.decompress = false;
  o.max_idle_connections_per_host = 4;
  return o;
}

// Real time: a thread sleep and the steady clock. Other DownloadTiming values can supply other
// functions.
DownloadTiming DownloadTiming::real() {
  DownloadTiming t;
  t.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  t.now = [] { return Clock::now(); };
  return t;
}

std::chrono::milliseconds retry_pause(int failed_attempt) {
  // Doubles from 600 ms and caps at 8000 ms: attempts 1..5 give 600, 1200, 2400, 4800 and 8000
  // (600 << 4 is 9600, capped); zero or negative counts give 600.
  const int exponent = std::min(std::max(failed_attempt - 1, 0), 4);
  return std::chrono::milliseconds(std::min(600LL << exponent, 8000LL));
}

// Accepts "bytes 100-199/200" and "bytes=100-" forms: leading spaces, a unit matched ignoring
// case, then spaces or '=' before the first number.
bool content_range_starts_at(std::string_view range, std::uint64_t offset) {
  while (!range.empty() && range.front() == ' ') range.remove_prefix(1);
  constexpr std::string_view kUnit = "bytes";
  if (range.size() < kUnit.size() || ascii_lower(range.substr(0, kUnit.size())) != kUnit) return false;
  range.remove_prefix(kUnit.size());
  if (range.empty() || (range.front() != ' ' && range.front() != '=')) return false;
  while (!range.empty() && (range.front() == ' ' || range.front() == '=')) range.remove_prefix(1);
  std::uint64_t start = 0;
  const auto [end, ec] = std::from_chars(range.data(), range.data() + range.size(), start);
  if (ec != std::errc() || end == range.data() || end == range.data() + range.size() || *end != '-') return false;
  return start == offset;
}

Status download_one_file(JobEnvironment& env, const fs::path& target, const DownloadFile& file, std::uint64_t i,
                         std::uint64_t n) {
  // A failure of safe_join_manifest_path ends this file before anything is fetched.
  auto joined = safe_join_manifest_path(target, file.path);
  if (!joined) return fail(joined.error());
  const fs::path dest = *joined;
  fs::path part = dest;
  // The partial file sits beside the destination: "data/a.pak" downloads into "data/a.pak.part".
  part += ".part";

  // Ends a transfer from our side: a cancel at any time, a pause while nothing arrives (the
  // open transfer waits, as it does between chunks), or a server silent for too long.
  const auto stall_check = [&env](Clock::time_point& last_byte, std::optional<StopReason>& stop) {
    if (env.flags.cancel_requested() || env.flags.paused()) {
      if (auto ok = env.flags.wait_if_paused(); !ok) {
        stop = StopReason{ok.error(), false};
        return true;
      }
      last_byte = Clock::now();  // time spent paused is not silence
    }
    if (Clock::now() - last_byte >= env.timing.stall_limit) {
      stop = StopReason{stall_text(env.timing.stall_limit), true};
      return true;
    }
    return false;
  };

  std::string url = file.url;
  // Resolved once per file before any attempt, so every retry requests the same direct link.
  if (is_file_host_page_link(url, env.file_host_domain)) {
    env.emit(events::resolving(i, n, file.path));
    // Set once here; the abort check measures the stall limit from this moment.
    Clock::time_point last_byte = Clock::now();
    FileHostFetch fetch{env.client, env.file_host_domain, env.timing.sleep, {}};
    fetch.abort_reason = [&]() -> std::optional<std::string> {
      // Pause is not obeyed while a link is resolved; a cancel and a silent host are.
      if (env.flags.cancel_requested()) return std::string(kCancelledText);
      if (Clock::now() - last_byte >= env.timing.stall_limit) return stall_text(env.timing.stall_limit);
      return std::nullopt;
    };
    auto direct = resolve_file_host_link(fetch, url);
    if (!direct) return fail(direct.error());
    url = std::move(*direct);
  }

  // Every attempt first waits out a pause, so a pause between retries holds the file until resume
  // or cancel.
  for (int k = 1; k <= kMaxAttempts; ++k) {
    if (auto ok = env.flags.wait_if_paused(); !ok) return ok;
    std::error_code ec;
    clear_readonly(dest);
    // With `force` the destination is removed on every attempt; removal errors are ignored and
    // `ec` is reused.
    if (file.force) fs::remove(dest, ec);
    clear_readonly(part);
    if (dest.has_parent_path()) {
      fs::create_directories(dest.parent_path(), ec);
      // A folder that cannot be created is a local failure and is never retried.
      if (ec) return fail(describe_write_error(dest.parent_path(), ec));
    }

    Attempt a;
    {
      const auto size = fs::file_size(part, ec);
      // The size of an existing .part decides where this attempt resumes; a missing .part gives 0,
      // and with it no Range header.
      a.start_offset = ec ? 0 : size;
    }
    a.offset = a.start_offset;
    platform::HttpHeaders headers;
    // Example: a 1000-byte .part sends "Range: bytes=1000-".
    if (a.offset > 0) headers.emplace_back("Range", "bytes=" + std::to_string(a.offset) + "-");

    // Runs when the head arrives, or after the request for a client that skipped it. Returning
    // false refuses the body; a failing status is recorded in `head` and handled after the
    // request.
    const auto accept_head = [&](const platform::HttpResponseHead& h) {
      a.head = h;
      if (!is_success(h.status)) return false;
      // Only a 206 that continues exactly where the .part ends may be appended; anything
      // else is the body from its first byte, whatever the server claims.
      if (a.offset > 0 && !(h.status == 206 && content_range_starts_at(h.content_range, a.offset))) {
        std::error_code rm;
        fs::remove(part, rm);
        a.offset = 0;
      }
      a.total = a.offset + h.content_length.value_or(0);
      a.downloaded = a.offset;
      constexpr std::size_t kBuffer = 256 * 1024;
      a.buffer = std::make_unique<char[]>(kBuffer);
      // The 256 KiB buffer is given to the stream before it opens, while nothing has been buffered
      // yet.
      a.out.rdbuf()->pubsetbuf(a.buffer.get(), kBuffer);
      // Cleared so last_io_error reports only a cause set by this open.
      errno = 0;
      // Appending only ever continues a matching 206; otherwise the .part starts empty even if
      // the removal above failed.
      a.out.open(part, std::ios::binary | (a.offset > 0 ? std::ios::app : std::ios::trunc));
      if (!a.out) {
        a.stop = StopReason{describe_write_error(dest, last_io_error()), false};
        return false;
      }
      a.transfer_open = true;
      a.last_event = env.timing.now() - env.timing.progress_interval;
      return true;
    };

    platform::HttpSink sink;
    a.last_byte = Clock::now();
    sink.on_head = accept_head;
    sink.on_chunk = [&](std::string_view chunk) {
      // A pause blocks the transfer here between chunks; a cancel ends it with a non-retryable
      // stop.
      if (auto ok = env.flags.wait_if_paused(); !ok) {
        a.stop = StopReason{ok.error(), false};
        return false;
      }
      a.last_byte = Clock::now();
      a.downloaded += chunk.size();
      errno = 0;
      a.out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!a.out) {
        a.stop = StopReason{describe_write_error(dest, last_io_error()), false};
        return false;
      }
      const auto now = env.timing.now();
      // At most one event per progress_interval, plus one when the announced total is reached so
      // the page sees the last bytes.
      if (now - a.last_event >= env.timing.progress_interval || (a.total > 0 && a.downloaded >= a.total)) {
        env.emit(events::progress(i, n, file.path, a.downloaded, a.total));
        a.last_event = now;
      }
      return true;
    };
    sink.should_abort = [&] { return stall_check(a.last_byte, a.stop); };

    // Blocks until the transfer ends, fails, or one of the sink callbacks refuses to go on.
    auto answer = env.client.get(url, headers, sink);
    if (answer && !a.head) (void)accept_head(*answer);  // a client that skipped on_head: the body was empty

    // Everything received so far goes to disk before anything else is decided.
    std::optional<std::string> close_error;
    // The partial data is flushed and closed before any decision, so a retry resumes from what
    // truly reached the disk.
    if (a.out.is_open()) {
      errno = 0;
      a.out.flush();
      if (!a.out) close_error = describe_write_error(dest, last_io_error());
      a.out.close();
    }

    if (a.stop && !a.stop->stalled) return fail(a.stop->text);  // cancelled, or the disk refused

    if (a.head && !is_success(a.head->status)) {
      const int status = a.head->status;
      // A 416 on a resume means the .part does not fit the server's file: it is removed and the
      // next attempt starts from 0 without a pause, though it still counts as an attempt.
      if (status == 416 && a.start_offset > 0) {
        std::error_code rm;
        fs::remove(part, rm);
        if (k == kMaxAttempts)
          return fail("No se pudo descargar " + file.path + " tras " + std::to_string(kMaxAttempts) + " intentos.");
        continue;
      }
      const std::string message = "HTTP " + net::http_status_text(status);
      if (!is_retryable_status(status) || k == kMaxAttempts) return fail(message);
      // Announces the next attempt's number and the offset it will resume from, then waits
      // retry_pause(k).
      env.emit(events::retrying(i, n, file.path, k + 1, a.start_offset));
      env.timing.sleep(retry_pause(k));
      continue;
    }

    // A body that ends short of its announced length is a broken transfer, even when the
    // client does not say so; renaming it into place would leave a truncated file.
    if (answer && !a.stop && a.transfer_open && a.head->content_length && a.downloaded != a.total) {
      answer = std::unexpected(platform::HttpError{
          HttpErrorKind::receive, "La conexion se cerro antes de terminar el archivo (" + std::to_string(a.downloaded) +
                                      " de " + std::to_string(a.total) + " bytes)."});
    }

    if (!answer || a.stop) {
      // A stop is retryable only when stalled; a client error is retryable by its kind.
      const bool retryable = a.stop ? a.stop->stalled : is_retryable_error(answer.error().kind);
      const std::string message = a.stop ? a.stop->text : answer.error().text;
      if (!retryable || k == kMaxAttempts) return fail(message);
      // After bytes flowed the event carries the bytes so far and the total; before that it
      // carries the .part size the retry resumes from.
      if (a.transfer_open)
        env.emit(events::stream_retrying(i, n, file.path, k + 1, a.downloaded, a.total));
      else
        env.emit(events::retrying(i, n, file.path, k + 1, a.start_offset));
      env.timing.sleep(retry_pause(k));
      continue;
    }

    // A failed final flush surfaces only here, after the answer was a success.
    if (close_error) return fail(*close_error);
    if (!a.transfer_open) return fail(describe_write_error(dest, std::make_error_code(std::errc::io_error)));
    // The rename runs only after every check, so a partial or broken body never reaches the
    // destination name.
    fs::rename(part, dest, ec);
    if (ec) return fail(describe_write_error(dest, ec));
    env.emit(events::file_done(i, n, file.path, a.downloaded, a.total));
    return {};
  }
  // Not reached: the last attempt always returns above.
  return fail("No se pudo descargar " + file.path + " tras " + std::to_string(kMaxAttempts) + " intentos.");
}

void download_job(JobEnvironment& env, const fs::path& target, const std::vector<DownloadFile>& files) {
  const std::uint64_t n = files.size();
  bool failed = false;
  // Everything up to the end of the list runs inside the try, so end_job below runs even when a
  // step throws.
  try {
    // Called at the start and again after end_job, when set.
    if (env.forget_unfinished) env.forget_unfinished();
    // Files are numbered from 1 in every event, and `n` is the count.
    for (std::uint64_t i = 1; i <= n; ++i) {
      const DownloadFile& file = files[i - 1];
      const auto report = [&](std::string message) {
        env.emit(events::failed(i, n, file.path, std::move(message)));
        failed = true;
      };
      // A cancel requested between files is reported as the failure of the next file.
      if (auto ok = env.flags.wait_if_paused(); !ok) {
        report(ok.error());
        break;
      }
      auto dest = safe_join_manifest_path(target, file.path);
      if (!dest) {
        report(dest.error());
        break;
      }
      std::error_code ec;
      // Skipped only when not forced and a regular file with at least one byte already exists; its
      // stale .part is removed. An empty file or a size error downloads again.
      if (!file.force && fs::is_regular_file(*dest, ec) && fs::file_size(*dest, ec) > 0 && !ec) {
        fs::path part = *dest;
        part += ".part";
        fs::remove(part, ec);
        env.emit(events::file_skipped(i, n, file.path));
        continue;
      }
      // The first failure stops the job; later files are not attempted.
      if (auto ok = download_one_file(env, target, file, i, n); !ok) {
        report(ok.error());
        break;
      }
    }
  } catch (const std::exception& e) {
    // A bug or an exhausted machine must still end the job and tell the page.
    if (!failed) env.emit(events::failed(n, n, "", std::string("Error interno: ") + e.what()));
    // The exception's report uses file number n and an empty path, and is sent only when no file
    // failure was already reported.
    failed = true;
  }
  // Always released, after a failure or an exception too, so a later start_download can claim the
  // flags.
  env.flags.end_job();
  if (env.forget_unfinished) env.forget_unfinished();
  // A failed job sends no finished event; its failure event went out above.
  if (!failed) env.emit(events::finished(n));
}

}  // namespace ironvale::download
