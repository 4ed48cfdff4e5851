// Download benchmark helper.
//   bench_download serve BYTES        serves /big.bin (BYTES long) on loopback; prints "PORT n"
//   bench_download fetch URL FOLDER [SHA256 SIZE]
//                                     downloads URL to FOLDER/big.bin with the download job,
//                                     checking the manifest digest and size when given
// run.sh drives both and compares the job with curl under /usr/bin/time.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "common/text.h"
#include "download/job.h"
#include "support/fault_server.h"

using namespace ironvale;

namespace {

// Never returns: it registers one route, prints the port and then sleeps forever. The lambda
// captures only `size`; `block` is static, so the lambda reads it directly.
int serve(std::uint64_t size) {
  static testing::FaultServer server;
  // One pseudo-random megabyte repeated: generating the stream costs the server nothing.
  static const std::string block = testing::random_bytes(1 << 20, 2024);
  server.route("/big.bin", [size](const testing::HttpRequest& r, testing::Connection& c) {
    // A request with a range start resumes from that offset. Example: size 3000 and range start
    // 1000 give "bytes 1000-2999/3000", a 206 status and a 2000-byte body.
    const std::uint64_t from = r.range_start.value_or(0);
    if (r.range_start)
      c.send_head(206, "Partial Content",
                  {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                                         std::to_string(size)}},
                  size - from);
    else
      c.send_head(200, "OK", {{"Content-Type", "application/octet-stream"}}, size);
    std::uint64_t at = from;
    while (at < size) {
      // Offsets wrap around the 1 MiB block. Example: at = 1,500,000 gives offset 451,424, and n
      // is the smaller of 597,152 and the bytes still owed.
      const std::size_t offset = static_cast<std::size_t>(at % block.size());
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size() - offset, size - at));
      // A failed send ends the response without an error.
      if (!c.send(std::string_view(block).substr(offset, n))) return;
      at += n;
    }
  });
  std::printf("PORT %d\n", server.port());
  // Flushed at once so that a process reading this program's stdout through a pipe sees the port
  // before the server idles.
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int fetch(const std::string& url, const std::string& folder, std::optional<std::string> digest,
          std::optional<std::uint64_t> size) {
  auto client = platform::create_http_client(download::download_client_options());
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 1;
  }
  download::DownloadFlags flags;
  // Both calls happen before `download_job`, which receives these flags through `env`.
  flags.try_start();
  flags.begin_job();
  std::atomic<std::uint64_t> events{0}, bytes{0};
  std::string error;
  download::JobEnvironment env{flags, **client,
                               [&](const download::DownloadProgress& p) {
                                 ++events;
                                 bytes = p.downloadedBytes;
                                 if (p.error) error = *p.error;
                               },
                               {}, download::DownloadTiming::real(), "mediafire.com"};
  const auto start = std::chrono::steady_clock::now();
  // A single entry for big.bin. Its size and digest stay `nullopt` unless both were given on the
  // command line.
  download::download_job(env, path_from_utf8(folder), {{"big.bin", url, true, size, digest}});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!error.empty()) {
    std::fprintf(stderr, "fallo: %s\n", error.c_str());
    return 1;
  }
  // Rate is bytes / 2^20 / seconds. Example: 104,857,600 bytes in 2 s prints 50.0 MiB/s.
  std::printf("job: %.3f s, %.1f MiB/s, %llu events\n", seconds,
              static_cast<double>(bytes.load()) / (1 << 20) / seconds, static_cast<unsigned long long>(events.load()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Dispatch is on the exact argument count. Any other shape prints usage and returns 2. A
  // non-numeric BYTES or SIZE makes `std::stoull` throw.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(std::stoull(argv[2]));
  if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3], std::nullopt, std::nullopt);
  if (mode == "fetch" && argc == 6) return fetch(argv[2], argv[3], argv[4], std::stoull(argv[5]));
  std::fprintf(stderr, "uso: bench_download serve BYTES | bench_download fetch URL CARPETA [SHA256 BYTES]\n");
  return 2;
}
