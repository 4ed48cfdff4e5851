#pragma once
// The download-progress event: the one way a running job talks to the page and the tray.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace ironvale::shell { class EventBus; }

namespace ironvale::download {

inline constexpr std::string_view kDownloadProgressEvent = "download-progress";
inline constexpr int kMaxAttempts = 5;

struct DownloadProgress {
  std::uint64_t currentFile = 0;
  std::uint64_t totalFiles = 0;
  std::string filePath;
  std::uint64_t downloadedBytes = 0;
  std::uint64_t totalBytes = 0;
  bool done = false;
  std::optional<std::string> error;

  bool operator==(const DownloadProgress&) const = default;
};

// All seven members, always, in this order; the page and the tray read them by name.
Json to_json(const DownloadProgress& progress);

// The event catalogue. i: 1-based file index, n: number of files.
namespace events {
DownloadProgress resolving(std::uint64_t i, std::uint64_t n, std::string_view path);
// attempt: the number of the attempt about to start (the failed one plus 1).
DownloadProgress retrying(std::uint64_t i, std::uint64_t n, std::string_view path, int attempt,
                          std::uint64_t resume_offset);
DownloadProgress stream_retrying(std::uint64_t i, std::uint64_t n, std::string_view path, int attempt,
                                 std::uint64_t downloaded, std::uint64_t total);
DownloadProgress progress(std::uint64_t i, std::uint64_t n, std::string_view path, std::uint64_t downloaded,
                          std::uint64_t total);
DownloadProgress file_done(std::uint64_t i, std::uint64_t n, std::string_view path, std::uint64_t downloaded,
                           std::uint64_t total);
DownloadProgress file_skipped(std::uint64_t i, std::uint64_t n, std::string_view path);
DownloadProgress failed(std::uint64_t i, std::uint64_t n, std::string_view path, std::string message);
DownloadProgress finished(std::uint64_t n);
}  // namespace events

// Sends the event to every subscriber; a subscriber that fails is ignored.
void emit_download_progress(shell::EventBus& bus, const DownloadProgress& progress);

}  // namespace ironvale::download
