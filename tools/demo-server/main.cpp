// ironvale-demo-server: the launcher API, the community widget and the demo clients' files of
// the local demo profile, on 127.0.0.1.
//   ironvale-demo-server [--port N] [--data DIR] [--rate KIB] [--log]
//     --port N    port on 127.0.0.1 (default 18420; 0 picks a free one)
//     --data DIR  the demo data folder (default: deploy/demo of this source tree)
//     --rate KIB  limits each file answer to KIB kibibytes per second, so progress can be watched
//     --log       one line per request on standard error
// Prints "ironvale-demo-server: http://127.0.0.1:PORT" once it accepts connections.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

#include "common/text.h"
#include "server.h"

using namespace ironvale;

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "ironvale-demo-server: %s\nUso: ironvale-demo-server [--port N] [--data CARPETA] [--rate KIB] [--log]\n", why);
  return 2;
}

bool parse_number(std::string_view text, long long max, long long& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && out >= 0 && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  demo::ServerOptions options;
  options.data_dir = path_from_utf8(IRONVALE_DEMO_DATA_DIR);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    long long n = 0;
    if (arg == "--port") {
      if (!has_value || !parse_number(argv[++i], 65535, n)) return usage("--port necesita un numero entre 0 y 65535");
      options.port = static_cast<int>(n);
    } else if (arg == "--data") {
      if (!has_value) return usage("--data necesita una carpeta");
      options.data_dir = path_from_utf8(argv[++i]);
    } else if (arg == "--rate") {
      if (!has_value || !parse_number(argv[++i], 1LL << 30, n)) return usage("--rate necesita un numero de KiB por segundo");
      options.rate = static_cast<std::uint64_t>(n) * 1024;
    } else if (arg == "--log") {
      options.log = true;
    } else {
      return usage(("opcion desconocida: " + std::string(arg)).c_str());
    }
  }

#ifndef _WIN32
  // Ctrl+C and kill end the server through stop(), on a thread of its own, so that answers in
  // flight end cleanly; every other thread inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
#endif

  auto server = demo::DemoServer::create(options);
  if (!server) {
    std::fprintf(stderr, "ironvale-demo-server: %s\n", server.error().c_str());
    return 1;
  }
  auto& s = **server;

#ifndef _WIN32
  std::thread stopper([&s, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    s.stop();
  });
  stopper.detach();
#endif

  std::thread serving([&s] { s.run(); });
  std::printf("ironvale-demo-server: %s\n", s.origin().c_str());
  std::fflush(stdout);
  serving.join();
  return 0;
}
