// The download tests' program, which can also stand as a loopback file server for the runner
// checks:  test_download --serve CONFIG.json
// CONFIG: {"routes": [{"path": "/a.bin", "file": "...", "failFirst": 1, "failStatus": 503,
//                      "rate": 0, "honourRange": true}]}
// Prints "PORT {n}" once listening and serves until it is killed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/json.h"
#include "common/text.h"
#include "platform/console.h"
#include "support/fault_server.h"
#include "support/temp_dir.h"

namespace {

int serve(const std::string& config_path) {
  using namespace ironvale;
  const Json config = Json::parse(ironvale::testing::read_text(path_from_utf8(config_path)), nullptr, false);
  if (!config.is_object()) {
    std::fprintf(stderr, "bad config %s\n", config_path.c_str());
    return 2;
  }
  static ironvale::testing::FaultServer server;
  for (const auto& route : config["routes"]) {
    auto body = std::make_shared<std::string>(ironvale::testing::read_text(path_from_utf8(route["file"].get<std::string>())));
    auto failures = std::make_shared<std::atomic<int>>(route.value("failFirst", 0));
    const int fail_status = route.value("failStatus", 503);
    const std::uint64_t rate = route.value("rate", 0);
    ironvale::testing::ServeOptions o;
    o.honour_range = route.value("honourRange", true);
    if (rate > 0) {
      o.chunk = 16 * 1024;
      o.pause = std::chrono::microseconds(o.chunk * 1'000'000ull / rate);
    }
    server.route(route["path"].get<std::string>(),
                 [body, failures, fail_status, o](const ironvale::testing::HttpRequest& r, ironvale::testing::Connection& c) {
                   if (failures->fetch_sub(1) > 0) {
                     c.respond(fail_status, "Service Unavailable", "");
                     return;
                   }
                   ironvale::testing::serve_file(r, c, *body, o);
                 });
  }
  std::printf("PORT %d\n", server.port());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = ironvale::platform::utf8_arguments(argc, argv);
  if (args.size() == 3 && args[1] == "--serve") return serve(args[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
