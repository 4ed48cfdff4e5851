#include "download/job.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "common/text.h"
#include "download/file_host.h"
#include "files/file_rules.h"
#include "download/part_record.h"
#include "download/part_writer.h"
#include "net/http_status.h"
#include "net/memory_get.h"
#include "platform/file_output.h"
#include "platform/sha256.h"
#include "shell/bridge.h"

namespace ironvale::download {

namespace {

using Clock = std::chrono::steady_clock;
using platform::HttpErrorKind;

bool is_success(int status) { return status >= 200 && status <= 299; }
bool is_retryable_status(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }
bool is_retryable_error(HttpErrorKind kind) {
  return kind == HttpErrorKind::timeout || kind == HttpErrorKind::connect || kind == HttpErrorKind::send ||
         kind == HttpErrorKind::receive;
}

std::string attempts_text(const std::string& path) {
  return "No se pudo descargar " + path + " tras " + std::to_string(kMaxAttempts) + " intentos.";
}

std::string mismatch_text(const std::string& path, std::string_view what) {
  return "El archivo " + path + " no coincide con el manifest (" + std::string(what) + ").";
}

}  // namespace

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
    if (const auto it = item.find("size"); it != item.end() && !it->is_null()) {
      if (!it->is_number_integer()) return shell::invalid_type_reason(*it, "u64");
      if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0)
        return "invalid value: " + to_json_text(*it) + ", expected u64";
    }
    if (const auto it = item.find("sha256"); it != item.end() && !it->is_null()) {
      if (!it->is_string()) return shell::invalid_type_reason(*it, "a string");
      // A digest that cannot be one would silently turn the check off: refuse the list.
      if (!platform::normalized_sha256_hex(it->get<std::string>()))
        return "invalid value: " + to_json_text(*it) + ", expected a SHA-256 digest of 64 hexadecimal digits";
    }
  }
  return std::nullopt;
}

std::vector<DownloadFile> read_download_files(const Json& value) {
  std::vector<DownloadFile> files;
  for (const auto& item : value) {
    DownloadFile f;
    f.path = item.at("path").get<std::string>();
    f.url = item.at("url").get<std::string>();
    if (const auto it = item.find("force"); it != item.end() && it->is_boolean()) f.force = it->get<bool>();
    if (const auto it = item.find("size"); it != item.end() && it->is_number_integer()) f.size = it->get<std::uint64_t>();
    if (const auto it = item.find("sha256"); it != item.end() && it->is_string())
      f.sha256 = platform::normalized_sha256_hex(it->get<std::string>());
    files.push_back(std::move(f));
  }
  return files;
}

platform::HttpClientOptions download_client_options() {
  platform::HttpClientOptions o;
  o.user_agent = std::nullopt;
  o.connect_timeout = std::chrono::milliseconds(20'000);
  o.total_timeout = std::nullopt;
  // A silent server is caught by the job itself, which does not count paused time.
  o.idle_timeout = std::nullopt;
  o.decompress = false;
  o.max_idle_connections_per_host = 4;
  return o;
}

DownloadTiming DownloadTiming::real() {
  DownloadTiming t;
  t.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  t.now = [] { return Clock::now(); };
  return t;
}

std::chrono::milliseconds retry_pause(int failed_attempt) {
  const int exponent = std::min(std::max(failed_attempt - 1, 0), 4);
  return std::chrono::milliseconds(std::min(600LL << exponent, 8000LL));
}

namespace {

// Everything the attempts at one file share.
struct FileTarget {
  const DownloadFile& file;
  fs::path dest;
  fs::path part;
  fs::path record;
  std::string url;  // after the file-host link, if any, was resolved
  std::uint64_t i = 0;
  std::uint64_t n = 0;
};

// How an attempt ended, and what the file's loop does next.
struct Outcome {
  enum class Next {
    done,     // the file is in place
    fail,     // the file (and the job) ends with `text`
    retry,    // a failed attempt: `event`, the pause, then the next attempt; `text` if it was the last
    restart,  // the .part was dropped: the next attempt at once, without event or pause
  };
  Next next = Next::fail;
  std::string text;
  DownloadProgress event;
};

Outcome failure(std::string text) { return {Outcome::Next::fail, std::move(text), {}}; }

// One request for one file: decides what may be resumed, takes the answer's bytes into the
// .part and, once the body is whole, proves it and puts it in place.
class FileAttempt {
 public:
  FileAttempt(JobEnvironment& env, const FileTarget& target, int k) : env_(env), f_(target), k_(k) {}

  Outcome run() {
    plan();
    platform::HttpSink sink;
    sink.on_head = [this](const platform::HttpResponseHead& h) { return accept_head(h); };
    sink.on_chunk = [this](std::string_view chunk) { return take_chunk(chunk); };
    sink.should_abort = [this] { return should_stop(); };
    last_byte_ = Clock::now();
    auto answer = env_.client.get(f_.url, headers_, sink);
    if (answer && !head_) (void)accept_head(*answer);  // a client that skipped on_head: the body was empty
    return conclude(answer);
  }

 private:
  enum class Refusal {
    none,
    bad_range,  // a partial answer that is not exactly the rest of this file
    changed,    // the server's file is no longer the one the .part began
    size,       // not the size the manifest gives
  };

  // Keeps the .part only when it is surely a prefix of the file the server will send.
  void plan() {
    std::error_code ec;
    const auto size = fs::file_size(f_.part, ec);
    start_offset_ = ec ? 0 : size;
    const LoadedRecord loaded = start_offset_ > 0 ? load_part_record(f_.record) : LoadedRecord{};
    bool keep = false;
    if (start_offset_ > 0) {
      if (loaded.state == RecordState::present) {
        const PartRecord& r = loaded.record;
        record_ = r;
        keep = r.url == f_.file.url && r.sha256 == f_.file.sha256.value_or("") &&
               (r.total == 0 || start_offset_ < r.total) && (r.total > 0 || if_range_value(r));
      } else if (loaded.state == RecordState::absent) {
        // An older launcher's .part, or one whose record never reached the disk: only the
        // manifest's size can vouch for the server's answer.
        keep = f_.file.size && start_offset_ < *f_.file.size;
      }
    }
    if (start_offset_ > 0 && !keep) {
      remove_part_files(f_.part);
      start_offset_ = 0;
      record_.reset();
    }
    offset_ = start_offset_;
    if (offset_ == 0) return;
    headers_.emplace_back("Range", "bytes=" + std::to_string(offset_) + "-");
    if (record_) {
      if (auto validator = if_range_value(*record_)) headers_.emplace_back("If-Range", *validator);
    }
  }

  std::optional<std::uint64_t> expected_total() const {
    if (record_ && record_->total > 0) return record_->total;
    return f_.file.size;
  }

  bool refuse(Refusal why) {
    refusal_ = why;
    return false;
  }

  bool accept_head(const platform::HttpResponseHead& h) {
    head_ = h;
    if (!is_success(h.status)) return false;
    if (h.status == 206) {
      total_ = rest_of_file_total(h, offset_);
      if (!total_) return refuse(Refusal::bad_range);
      if (offset_ > 0) {
        const auto expected = expected_total();
        if ((expected && *expected != *total_) || (record_ && validators_differ(*record_, h)))
          return refuse(Refusal::changed);
      }
    } else {
      if (offset_ > 0) {
        // The whole file from its first byte: what the .part held is of no use any more.
        remove_part_files(f_.part);
        offset_ = 0;
      }
      if (h.content_length) total_ = *h.content_length;
    }
    if (f_.file.size && total_ && *total_ != *f_.file.size) return refuse(Refusal::size);
    downloaded_ = offset_;
    if (offset_ == 0 || !record_) {
      record_ = PartRecord{f_.file.url, strong_etag(h.etag), h.last_modified, total_.value_or(0),
                           f_.file.sha256.value_or("")};
      record_unsaved_ = true;
    }
    writer_ = std::make_unique<PartWriter>(f_.file.sha256.has_value());
    writer_->before_first_write = [this]() -> std::error_code {
      if (!record_unsaved_) return {};
      record_unsaved_ = false;
      return save_part_record(f_.record, *record_);
    };
    if (auto ec = writer_->open(f_.part, offset_)) {
      stop_ = Stop{describe_write_error(f_.dest, ec), false};
      return false;
    }
    transfer_open_ = true;
    last_event_ = env_.timing.now() - env_.timing.progress_interval;
    return true;
  }

  bool take_chunk(std::string_view chunk) {
    if (auto ok = env_.flags.wait_if_paused(); !ok) {
      stop_ = Stop{ok.error(), false};
      return false;
    }
    last_byte_ = Clock::now();
    // More than announced is not this file; more than the manifest's size is not its file.
    if (total_ && downloaded_ + chunk.size() > *total_) return refuse(Refusal::bad_range);
    if (f_.file.size && downloaded_ + chunk.size() > *f_.file.size) return refuse(Refusal::size);
    downloaded_ += chunk.size();
    if (auto ec = writer_->write(chunk)) {
      stop_ = Stop{describe_write_error(f_.dest, ec), false};
      return false;
    }
    const auto now = env_.timing.now();
    const std::uint64_t total = shown_total();
    if (now - last_event_ >= env_.timing.progress_interval || (total > 0 && downloaded_ >= total)) {
      env_.emit(events::progress(f_.i, f_.n, f_.file.path, downloaded_, total));
      last_event_ = now;
    }
    return true;
  }

  std::uint64_t shown_total() const { return total_ ? *total_ : f_.file.size.value_or(0); }

  // Ends a transfer from our side: a cancel at any time, a pause while nothing arrives (the
  // open transfer waits, as it does between chunks), or a server silent for too long.
  bool should_stop() {
    if (env_.flags.cancel_requested() || env_.flags.paused()) {
      if (auto ok = env_.flags.wait_if_paused(); !ok) {
        stop_ = Stop{ok.error(), false};
        return true;
      }
      last_byte_ = Clock::now();  // time spent paused is not silence
    }
    if (Clock::now() - last_byte_ >= env_.timing.stall_limit) {
      stop_ = Stop{net::no_data_text(env_.timing.stall_limit), true};
      return true;
    }
    return false;
  }

  Outcome retry(std::string text, DownloadProgress event) {
    return {Outcome::Next::retry, std::move(text), std::move(event)};
  }
  Outcome mismatch(std::string_view what) {
    remove_part_files(f_.part);
    return retry(mismatch_text(f_.file.path, what), events::retrying(f_.i, f_.n, f_.file.path, k_ + 1, 0));
  }

  Outcome conclude(std::expected<platform::HttpResponseHead, platform::HttpError> answer) {
    const bool refused = refusal_ != Refusal::none;
    const bool body_whole = answer && !stop_ && !refused && transfer_open_ && (!total_ || downloaded_ == *total_);
    // Everything received so far goes to disk before anything else is decided, unless the
    // answer was refused: then the .part goes.
    std::optional<std::string> close_error;
    if (writer_ && !refused) {
      if (auto ec = writer_->finish(body_whole)) close_error = describe_write_error(f_.dest, ec);
    }
    if (stop_ && !stop_->stalled) return failure(stop_->text);  // cancelled, or the disk refused

    switch (refusal_) {
      case Refusal::none:
        break;
      case Refusal::bad_range:
      case Refusal::changed:
        writer_.reset();
        remove_part_files(f_.part);
        return {Outcome::Next::restart, attempts_text(f_.file.path), {}};
      case Refusal::size:
        writer_.reset();
        return mismatch("tamano");
    }

    if (head_ && !is_success(head_->status)) {
      const int status = head_->status;
      if (status == 416 && start_offset_ > 0) {
        remove_part_files(f_.part);
        return {Outcome::Next::restart, attempts_text(f_.file.path), {}};
      }
      const std::string message = "HTTP " + net::http_status_text(status);
      if (!is_retryable_status(status)) return failure(message);
      return retry(message, events::retrying(f_.i, f_.n, f_.file.path, k_ + 1, start_offset_));
    }

    // A body that ends short of its announced length is a broken transfer, even when the
    // client does not say so; renaming it into place would leave a truncated file.
    if (answer && !stop_ && transfer_open_ && total_ && downloaded_ != *total_) {
      answer = std::unexpected(platform::HttpError{
          HttpErrorKind::receive, "La conexion se cerro antes de terminar el archivo (" + std::to_string(downloaded_) +
                                      " de " + std::to_string(*total_) + " bytes)."});
    }

    if (!answer || stop_) {
      const bool retryable = stop_ ? stop_->stalled : is_retryable_error(answer.error().kind);
      std::string message = stop_ ? stop_->text : answer.error().text;
      if (!retryable) return failure(std::move(message));
      if (transfer_open_)
        return retry(std::move(message),
                     events::stream_retrying(f_.i, f_.n, f_.file.path, k_ + 1, downloaded_, shown_total()));
      return retry(std::move(message), events::retrying(f_.i, f_.n, f_.file.path, k_ + 1, start_offset_));
    }

    if (close_error) return failure(*close_error);
    if (!transfer_open_) return failure(describe_write_error(f_.dest, std::make_error_code(std::errc::io_error)));
    return put_in_place();
  }

  Outcome put_in_place() {
    if (f_.file.size && downloaded_ != *f_.file.size) return mismatch("tamano");
    if (f_.file.sha256) {
      auto digest = writer_->digest();
      if (!digest) return failure(digest.error());
      if (*digest != *f_.file.sha256) return mismatch("SHA-256");
    }
    writer_.reset();
    if (auto ec = platform::replace_file(f_.part, f_.dest)) return failure(describe_write_error(f_.dest, ec));
    std::error_code ignored;
    fs::remove(f_.record, ignored);
    env_.emit(events::file_done(f_.i, f_.n, f_.file.path, downloaded_, shown_total()));
    return {Outcome::Next::done, {}, {}};
  }

  struct Stop {
    std::string text;
    bool stalled = false;  // counts as a failure to receive: retryable
  };

  JobEnvironment& env_;
  const FileTarget& f_;
  const int k_;
  std::uint64_t start_offset_ = 0;  // size of the .part when the attempt began
  std::uint64_t offset_ = 0;        // where the body lands (0 after a full answer)
  std::uint64_t downloaded_ = 0;
  std::optional<std::uint64_t> total_;  // the whole file's size, when the answer says it
  std::optional<PartRecord> record_;
  bool record_unsaved_ = false;
  platform::HttpHeaders headers_;
  std::optional<platform::HttpResponseHead> head_;
  bool transfer_open_ = false;  // the head was accepted and the .part opened
  Refusal refusal_ = Refusal::none;
  std::optional<Stop> stop_;
  std::unique_ptr<PartWriter> writer_;
  Clock::time_point last_event_{};
  Clock::time_point last_byte_{};
};

}  // namespace

Status download_one_file(JobEnvironment& env, const fs::path& target, const DownloadFile& file, std::uint64_t i,
                         std::uint64_t n) {
  auto joined = safe_join_manifest_path(target, file.path);
  if (!joined) return fail(joined.error());
  FileTarget f{file, *joined, {}, {}, file.url, i, n};
  f.part = f.dest;
  f.part += ".part";
  f.record = part_record_path(f.part);

  if (is_file_host_page_link(f.url, env.file_host_domain)) {
    env.emit(events::resolving(i, n, file.path));
    // Pause is not obeyed while a link is resolved; a cancel and a silent host are.
    FileHostFetch fetch{env.client, env.file_host_domain, env.timing.sleep,
                        [&env]() -> std::optional<std::string> {
                          if (env.flags.cancel_requested()) return std::string(kCancelledText);
                          return std::nullopt;
                        },
                        env.timing.stall_limit};
    auto direct = resolve_file_host_link(fetch, f.url);
    if (!direct) return fail(direct.error());
    f.url = std::move(*direct);
  }

  for (int k = 1; k <= kMaxAttempts; ++k) {
    if (auto ok = env.flags.wait_if_paused(); !ok) return ok;
    std::error_code ec;
    clear_readonly(f.dest);
    if (file.force) fs::remove(f.dest, ec);
    clear_readonly(f.part);
    if (f.dest.has_parent_path()) {
      fs::create_directories(f.dest.parent_path(), ec);
      if (ec) return fail(describe_write_error(f.dest.parent_path(), ec));
    }
    Outcome outcome = FileAttempt(env, f, k).run();
    switch (outcome.next) {
      case Outcome::Next::done:
        return {};
      case Outcome::Next::fail:
        return fail(std::move(outcome.text));
      case Outcome::Next::restart:
        if (k == kMaxAttempts) return fail(std::move(outcome.text));
        break;
      case Outcome::Next::retry:
        if (k == kMaxAttempts) return fail(std::move(outcome.text));
        env.emit(outcome.event);
        env.timing.sleep(retry_pause(k));
        break;
    }
  }
  // Not reached: the last attempt always returns above.
  return fail(attempts_text(file.path));
}

void download_job(JobEnvironment& env, const fs::path& target, const std::vector<DownloadFile>& files) {
  const std::uint64_t n = files.size();
  bool failed = false;
  std::uint64_t current = std::min<std::uint64_t>(1, n);
  try {
    if (env.forget_unfinished) env.forget_unfinished();
    for (std::uint64_t i = 1; i <= n; ++i) {
      current = i;
      const DownloadFile& file = files[i - 1];
      const auto report = [&](std::string message) {
        env.emit(events::failed(i, n, file.path, std::move(message)));
        failed = true;
      };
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
      if (!file.force && fs::is_regular_file(*dest, ec) && fs::file_size(*dest, ec) > 0 && !ec) {
        fs::path part = *dest;
        part += ".part";
        remove_part_files(part);
        env.emit(events::file_skipped(i, n, file.path));
        continue;
      }
      if (auto ok = download_one_file(env, target, file, i, n); !ok) {
        report(ok.error());
        break;
      }
    }
  } catch (const std::exception& e) {
    // A bug or an exhausted machine must still end the job and tell the page.
    if (!failed) {
      const std::string path = current >= 1 && current <= n ? files[current - 1].path : std::string();
      env.emit(events::failed(current, n, path, std::string("Error interno: ") + e.what()));
    }
    failed = true;
  }
  env.flags.end_job();
  if (env.forget_unfinished) env.forget_unfinished();
  if (!failed) env.emit(events::finished(n));
}

}  // namespace ironvale::download
