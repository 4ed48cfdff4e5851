#pragma once
// The download job: fetches a list of files into a client folder one after another, resuming
// from .part files, retrying transient failures and reporting every step as an event.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "download/flags.h"
#include "download/progress.h"
#include "platform/http.h"

namespace ironvale::download {

namespace fs = std::filesystem;

struct DownloadFile {
  std::string path;  // manifest path below the target folder, forward slashes
  std::string url;   // a direct link or a file-host page link
  bool force = false;
  // What the manifest says the file is, when it says it: checked before the file is put in
  // place, and a mismatch is a failed attempt.
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;  // 64 lower-case hexadecimal digits
};

// The reader's reason when `files` is not a list of DownloadFile records; members other than
// path, url, force, size and sha256 are ignored, and a null size or sha256 is no value.
std::optional<std::string> check_download_files(const Json& value);
std::vector<DownloadFile> read_download_files(const Json& value);

// A fresh client per job: 20 s to connect, up to 4 idle connections per host, no overall or
// read limit, no User-Agent, no decompression (a .part file must hold the bytes as served).
platform::HttpClientOptions download_client_options();

// Every wait of the job in one place, so tests can run the full retry ladder in milliseconds.
struct DownloadTiming {
  std::function<void(std::chrono::milliseconds)> sleep;                   // retry pauses, file-host waits
  std::function<std::chrono::steady_clock::time_point()> now;             // progress throttle
  std::chrono::milliseconds stall_limit{60'000};                          // no byte for this long
  std::chrono::milliseconds progress_interval{140};

  static DownloadTiming real();
};

// min(600 * 2^min(k-1, 4), 8000) ms after failed attempt k.
std::chrono::milliseconds retry_pause(int failed_attempt);

struct JobEnvironment {
  DownloadFlags& flags;
  platform::HttpClient& client;
  std::function<void(const DownloadProgress&)> emit;
  std::function<void()> forget_unfinished;  // the folder's cached "unfinished" answer
  DownloadTiming timing;
  std::string file_host_domain;
};

// Runs the whole job and ends it: the flags are cleared whatever happens.
void download_job(JobEnvironment& env, const fs::path& target, const std::vector<DownloadFile>& files);

// One file, all attempts. i and n only label the events.
Status download_one_file(JobEnvironment& env, const fs::path& target, const DownloadFile& file, std::uint64_t i,
                         std::uint64_t n);

}  // namespace ironvale::download
