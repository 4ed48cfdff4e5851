#pragma once
// What the benchmark programs share: their folder and command line, a full-size client's game
// data, milliseconds, medians and timing `find` on a tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/context.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ironvale::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes = "x") {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A full-size client's game data: 40 packs of 50 folders of 30 small files each (60,000 files in
// 2,000 folders). Each pack's folder is passed to `per_pack` for what a benchmark adds there.
template <typename PerPack>
std::size_t write_game_data(const std::filesystem::path& data, PerPack&& per_pack) {
  std::size_t files = 0;
  for (int t = 0; t < 40; ++t) {
    const auto top = data / ("pack" + std::to_string(t));
    std::vector<std::filesystem::path> folders{top};
    for (int s = 0; s < 49; ++s) folders.push_back(top / ("dir" + std::to_string(s)));
    for (const auto& folder : folders) {
      std::filesystem::create_directories(folder);
      for (int f = 0; f < 30; ++f) write_file(folder / ("file" + std::to_string(f) + ".blp"));
      files += 30;
    }
    files += per_pack(top);
  }
  return files;
}
inline constexpr int kGameDataFolders = 2000;

// The command line every benchmark takes: [PARENT_FOLDER] [--keep]. Its tree goes into a fresh
// folder below the parent (the temporary folder by default).
struct Workspace {
  std::filesystem::path root;
  bool keep = false;
};

inline Workspace workspace(int argc, char** argv, const std::string& hint) {
  std::filesystem::path parent = std::filesystem::temp_directory_path();
  Workspace out;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") out.keep = true;
    else parent = argv[i];
  }
  std::random_device rd;
  out.root = parent / ("ironvale-bench-" + hint + "-" + std::to_string(rd()));
  return out;
}

// A launcher whose folder is root/app and whose per-user folders lie below root.
inline platform::Context context_in(const std::filesystem::path& root) {
  platform::Context ctx;
  ctx.executable = root / "app" / "ironvale-launcher";
  ctx.roaming_appdata = root / "roaming";
  ctx.local_appdata = root / "local";
  ctx.temp_dir = root / "temp";
  ctx.fixed_fallback = root / "fixed";
  return ctx;
}

#ifndef _WIN32
// Runs `find TREE <tests...>` with its output discarded and returns how long it took.
inline Clock::duration time_find(const std::filesystem::path& tree, std::vector<std::string> tests) {
  std::vector<std::string> args{"find", tree.string()};
  args.insert(args.end(), tests.begin(), tests.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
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

}  // namespace ironvale::bench
