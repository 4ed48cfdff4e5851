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

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
extern char** environ;
#endif

#include "app/app.h"
#include "clients/detection.h"
#include "common/text.h"

using namespace ironvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 49;  // 40 + 40 * 49 = 2,000 folders
constexpr int kFilesPerFolder = 30;  // 60,000 files
constexpr int kRounds = 7;

void write_file(const fs::path& p, std::size_t size = 1) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << std::string(size, 'x');
}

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
  for (int t = 0; t < kTopFolders; ++t) {
    const fs::path top = client / "Data" / ("pack" + std::to_string(t));
    std::vector<fs::path> folders{top};
    for (int s = 0; s < kSubFolders; ++s) folders.push_back(top / ("dir" + std::to_string(s)));
    for (const auto& folder : folders) {
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        write_file(folder / ("file" + std::to_string(f) + ".blp"));
        ++files;
      }
    }
    write_file(top / "leftover.MPQ.part");  // next to a finished file: not unfinished
    write_file(top / "leftover.MPQ");
    files += 2;
  }
  return files;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

#ifndef _WIN32
Clock::duration time_find(const fs::path& tree) {
  const std::string root = tree.string();
  std::vector<char*> argv = {const_cast<char*>("find"), const_cast<char*>(root.c_str()), const_cast<char*>("-name"),
                             const_cast<char*>("*.part"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) {
    std::fputs("find could not be started\n", stderr);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto elapsed = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return elapsed;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = fs::temp_directory_path();
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") keep = true;
    else parent = argv[i];
  }
  std::random_device rd;
  const fs::path root = parent / ("ironvale-bench-clients-" + std::to_string(rd()));
  const fs::path client = root / "app" / "Cataclysm";

  std::printf("building the synthetic client in %s ...\n", root.string().c_str());
  const auto built_at = Clock::now();
  const std::size_t files = build_client(client);
  std::printf("  %zu files in %d folders, built in %.0f ms\n", files, kTopFolders * (kSubFolders + 1),
              ms(Clock::now() - built_at));

  platform::Context ctx;
  ctx.executable = root / "app" / "ironvale-launcher";
  ctx.roaming_appdata = root / "roaming";
  ctx.local_appdata = root / "local";
  ctx.temp_dir = root / "temp";
  ctx.fixed_fallback = root / "fixed";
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
  (void)time_find(client);
#endif
  install_state();

  std::vector<double> cold, find_runs;
  for (int round = 0; round < kRounds; ++round) {
#ifndef _WIN32
    find_runs.push_back(ms(time_find(client)));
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
