// Times play_game on a managed client of 60,000 files, from the call to the moment it starts the
// client (no login, Vulkan off, so no early-exit watch), against `find TREE -iname
// realmlist.wtf` on the same tree in the same run. The start itself is left out: it is
// recorded, not made.
//   bench_launch [PARENT_FOLDER] [--keep]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>


#include "common/text.h"
#include "support/harness.h"
#include "launch/play.h"
#include "shell/runtime.h"

using namespace ironvale;
namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms;
using bench::write_file;

namespace {

constexpr int kRounds = 7;

std::size_t build_client(const fs::path& client) {
  std::size_t files = 0;
  fs::create_directories(client / "WTF");
  write_file(client / "Wow.exe", "MZ");
  write_file(client / "WTF" / "Config.wtf", "SET locale \"esES\"\nSET realmlist \"old.example\"\n");
  files += 2;
  files += bench::write_game_data(client / "Data", [](const fs::path&) -> std::size_t { return 0; });
  // Two locales' realm lists among them.
  for (const char* locale : {"enUS", "esES"}) {
    fs::create_directories(client / "Data" / locale);
    write_file(client / "Data" / locale / "realmlist.wtf", "set realmlist old.example\n");
    ++files;
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Workspace work = bench::workspace(argc, argv, "launch");
  const fs::path& root = work.root;
  const bool keep = work.keep;
  const fs::path client = root / "app" / "WotLK";

  std::printf("building the synthetic client in %s ...\n", root.string().c_str());
  const auto built_at = Clock::now();
  const std::size_t files = build_client(client);
  std::printf("  %zu files in %d folders, built in %.0f ms\n", files, bench::kGameDataFolders + 3,
              ms(Clock::now() - built_at));

  const platform::Context ctx = bench::context_in(root);
  settings::ConfigStore config(ctx);
  shell::TaskRuntime runtime(1);
  launch::LaunchServices services{ctx, config, runtime, {ctx, config}};
  services.diagnostic = [](std::string_view) {};
  services.graphics.diagnostic = [](std::string_view) {};

  Clock::time_point started_at;
  launch::PlayHooks hooks;
  hooks.start_client = [&](const fs::path&, const fs::path&) -> Result<platform::ClientProcess> {
    started_at = Clock::now();
    return platform::ClientProcess();
  };
  const launch::PlayRequest request{"wotlk", path_to_utf8(client), "logon.example.net", std::nullopt};
  const auto play = [&] {
    const auto start = Clock::now();
    auto ok = launch::play_game(services, request, hooks);
    if (!ok) {
      std::fprintf(stderr, "play_game failed: %s\n", ok.error().c_str());
      std::exit(1);
    }
    return started_at - start;
  };

  // Warm the file system's caches for both contenders before timing either.
#ifndef _WIN32
  (void)bench::time_find(client, {"-iname", "realmlist.wtf"});
#endif
  (void)play();

  std::vector<double> launches, find_runs;
  for (int round = 0; round < kRounds; ++round) {
#ifndef _WIN32
    find_runs.push_back(ms(bench::time_find(client, {"-iname", "realmlist.wtf"})));
#endif
    launches.push_back(ms(play()));
  }

  std::printf("play_game to the client's start (median of %d): %.2f ms\n", kRounds, median(launches));
  if (!find_runs.empty()) {
    std::printf("find TREE -iname realmlist.wtf    (median of %d): %.2f ms\n", kRounds, median(find_runs));
    std::printf("ratio play_game / find: %.2f (goal: 1.5 or less)\n", median(launches) / median(find_runs));
  } else {
    std::printf("find is not available on this system; no ratio\n");
  }

  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
