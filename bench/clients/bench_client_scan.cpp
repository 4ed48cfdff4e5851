// Times the Cataclysm install state on a synthetic full-size client: a cold call (no cached
// unfinished-download answer, so the whole tree is walked) against `find TREE -name '*.part'`
// on the same tree in the same run, then the cached call that follows within 10 seconds.
//   bench_client_scan [PARENT_FOLDER] [--keep]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>


#include "app/app.h"
#include "clients/detection.h"
#include "common/text.h"
#include "support/harness.h"

using namespace ironvale;
namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms;
using bench::write_file;

namespace {

constexpr int kRounds = 7;

// A client with its required files, plus folders of game data and a few finished downloads'
// leftover .part files, so the scan has siblings to examine and must walk the whole tree.
std::size_t build_client(const fs::path& client) {
  std::size_t files = 0;
  for (const auto rel : clients::required_client_files("cata")) {
    fs::create_directories((client / path_from_utf8(rel)).parent_path());
    write_file(client / path_from_utf8(rel));
    ++files;
  }
  write_file(client / "Wow.exe");
  fs::resize_file(client / "Wow.exe", 10474064);
  ++files;
  files += bench::write_game_data(client / "Data", [](const fs::path& top) -> std::size_t {
    write_file(top / "leftover.MPQ.part");  // next to a finished file: not unfinished
    write_file(top / "leftover.MPQ");
    return 2;
  });
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Workspace work = bench::workspace(argc, argv, "clients");
  const fs::path& root = work.root;
  const bool keep = work.keep;
  const fs::path client = root / "app" / "Cataclysm";

  std::printf("building the synthetic client in %s ...\n", root.string().c_str());
  const auto built_at = Clock::now();
  const std::size_t files = build_client(client);
  std::printf("  %zu files in %d folders, built in %.0f ms\n", files, bench::kGameDataFolders,
              ms(Clock::now() - built_at));

  const platform::Context ctx = bench::context_in(root);
  app::App app(ctx);
  app::register_commands(app);
  (void)app.config.update([&](settings::LauncherConfig& c) -> Status {
    c.gamePath = path_to_utf8(client);
    return {};
  });

  const Json args = {{"game", "cata"}};
  const auto install_state = [&] {
    auto r = app.bridge.call_and_wait("get_client_install_state", args);
    if (!r || r->at("complete") != true) {
      std::fprintf(stderr, "unexpected state: %s\n", r ? r->dump().c_str() : r.error().c_str());
      std::exit(1);
    }
  };

  // Warm the file system's caches for both contenders before timing either.
#ifndef _WIN32
  (void)bench::time_find(client, {"-name", "*.part"});
#endif
  install_state();

  std::vector<double> cold, find_runs;
  for (int round = 0; round < kRounds; ++round) {
#ifndef _WIN32
    find_runs.push_back(ms(bench::time_find(client, {"-name", "*.part"})));
#endif
    clients::forget_unfinished_download(app.unfinished, client);
    const auto start = Clock::now();
    install_state();
    cold.push_back(ms(Clock::now() - start));
  }

  // Within 10 seconds of the last cold call: the unfinished-download answer comes from the cache.
  std::vector<double> cached_command, cached_answer;
  for (int i = 0; i < 200; ++i) {
    auto start = Clock::now();
    install_state();
    cached_command.push_back(ms(Clock::now() - start));
    start = Clock::now();
    (void)clients::has_unfinished_download(app.unfinished, client);
    cached_answer.push_back(ms(Clock::now() - start));
  }

  std::printf("cold get_client_install_state (median of %d): %.2f ms\n", kRounds, median(cold));
  if (!find_runs.empty()) {
    std::printf("find TREE -name '*.part'      (median of %d): %.2f ms\n", kRounds, median(find_runs));
    std::printf("ratio cold / find: %.2f (goal: 1.5 or less)\n", median(cold) / median(find_runs));
  } else {
    std::printf("find is not available on this system; no ratio\n");
  }
  std::printf("cached get_client_install_state (median of 200): %.3f ms\n", median(cached_command));
  std::printf("cached unfinished-download answer alone (median of 200): %.4f ms\n", median(cached_answer));

  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
