/*
 * Builds the progress records the job reports for each step and sends them to the window as JSON
 * events. Each helper in events fixes how one situation fills the counters, text and flags.
 * Retries label the attempt against kMaxAttempts. finished and failed both set done, and only
 * failed carries an error message.
 */
#include "download/progress.h"

#include <algorithm>
#include <exception>

#include "shell/events.h"

namespace ironvale::download {

Json to_json(const DownloadProgress& p) {
  Json j = Json::object();
  j["currentFile"] = p.currentFile;
  j["totalFiles"] = p.totalFiles;
  j["filePath"] = p.filePath;
  j["downloadedBytes"] = p.downloadedBytes;
  j["totalBytes"] = p.totalBytes;
  j["done"] = p.done;
  // Without an error the member is JSON null rather than being left out.
  j["error"] = p.error ? Json(*p.error) : Json(nullptr);
  return j;
}

namespace events {

namespace {
std::string retry_text(std::string_view path, int attempt) {
  return "Reintentando " + std::string(path) + " (" + std::to_string(attempt) + "/" + std::to_string(kMaxAttempts) +
         ")";
}
}  // namespace

DownloadProgress resolving(std::uint64_t i, std::uint64_t n, std::string_view path) {
  return {i, n, "Resolviendo enlace de " + std::string(path), 0, 0, false, std::nullopt};
}

DownloadProgress retrying(std::uint64_t i, std::uint64_t n, std::string_view path, int attempt,
                          std::uint64_t resume_offset) {
  // The resume offset is shown as the downloaded count, with a total of 0.
  return {i, n, retry_text(path, attempt), resume_offset, 0, false, std::nullopt};
}

DownloadProgress stream_retrying(std::uint64_t i, std::uint64_t n, std::string_view path, int attempt,
                                 std::uint64_t downloaded, std::uint64_t total) {
  return {i, n, retry_text(path, attempt), downloaded, total, false, std::nullopt};
}

DownloadProgress progress(std::uint64_t i, std::uint64_t n, std::string_view path, std::uint64_t downloaded,
                          std::uint64_t total) {
  return {i, n, std::string(path), downloaded, total, false, std::nullopt};
}

DownloadProgress file_done(std::uint64_t i, std::uint64_t n, std::string_view path, std::uint64_t downloaded,
                           std::uint64_t total) {
  // An empty file still reads as complete in the banner: never 0 of 0.
  const std::uint64_t shown = std::max<std::uint64_t>(downloaded, 1);
  // For example, 0 of 0 becomes 1 of 1 and 5 of 3 becomes 5 of 5, so the downloaded count never
  // exceeds the total.
  return {i, n, std::string(path), shown, std::max(total, shown), false, std::nullopt};
}

DownloadProgress file_skipped(std::uint64_t i, std::uint64_t n, std::string_view path) {
  // A skipped file shows as 1 of 1, the same as a finished empty file.
  return {i, n, std::string(path), 1, 1, false, std::nullopt};
}

DownloadProgress failed(std::uint64_t i, std::uint64_t n, std::string_view path, std::string message) {
  return {i, n, std::string(path), 0, 0, true, std::move(message)};
}

// done with no error marks the end of the whole job; its counters read n of n files.
DownloadProgress finished(std::uint64_t n) { return {n, n, "Descarga finalizada", 1, 1, true, std::nullopt}; }

}  // namespace events

void emit_download_progress(shell::EventBus& bus, const DownloadProgress& progress) {
  try {
    bus.emit(std::string(kDownloadProgressEvent), to_json(progress));
  } catch (const std::exception&) {
    // A window that cannot take the event must not stop the download.
  }
}

}  // namespace ironvale::download
