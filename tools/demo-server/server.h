#pragma once
// The demo server: the launcher API, the community widget, the web pages the links open and
// the demo clients' files, on the loopback interface only.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "catalog.h"
#include "common/result.h"

namespace ironvale::demo {

inline constexpr int kDefaultPort = 18420;

struct ServerOptions {
  int port = kDefaultPort;  // 0: any free port
  std::filesystem::path data_dir;
  std::uint64_t rate = 0;  // bytes per second for each file answer; 0: unlimited
  bool log = false;        // one line per request on standard error
};

// How to answer a file request that may carry Range and If-Range.
struct RangeChoice {
  enum Kind { whole, partial, unsatisfiable } kind = whole;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A single "bytes=" range is honoured; a malformed header, several ranges or an If-Range that
// matches neither validator get the whole file, as HTTP allows.
RangeChoice choose_range(std::string_view range, std::string_view if_range, std::string_view etag,
                         std::string_view last_modified, std::uint64_t size);

// Last-Modified of a file, derived from its digest so that other content has another date.
std::string last_modified_for(std::string_view sha256);

class DemoServer {
 public:
  // Binds 127.0.0.1 and loads the data for that origin; fails with a text for the console.
  static Result<std::unique_ptr<DemoServer>> create(const ServerOptions& options);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  int port() const { return port_; }
  std::string origin() const;
  const Catalog& catalog() const { return catalog_; }

  // Serves until stop(); may be called from any thread, once.
  void run();
  // Stops accepting and makes file answers in flight end at their next chunk.
  void stop();

 private:
  explicit DemoServer(const ServerOptions& options);
  void install_routes();

  ServerOptions options_;
  httplib::Server http_;
  Catalog catalog_;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
};

}  // namespace ironvale::demo
