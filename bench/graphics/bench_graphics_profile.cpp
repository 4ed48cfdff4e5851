// Times apply_graphics_optimization, run as the whole command through the bridge, on a
// 2,000-line Config.wtf, against the per-entry rewrite (one full read, edit and write of the
// file for each of the profile's 33 entries) of the same command made by this program:
//   - per entry, written in place (the file truncated and rewritten each time);
//   - per entry, each write through a temporary file renamed into place, as durable as the
//     command itself.
// Every variant starts from the same file; the results are compared byte for byte. On a disk
// the command's time is mostly its two flushes (Config.wtf and the settings file); on a tmpfs
// folder (/dev/shm) only the editing work is left.
//   bench_graphics_profile [PARENT_FOLDER] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clients/detection.h"
#include "common/text.h"
#include "graphics/register.h"
#include "graphics/wtf.h"
#include "platform/files.h"
#include "settings/config.h"
#include "settings/paths.h"
#include "shell/bridge.h"
#include "shell/runtime.h"

using namespace ironvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A player's long Config.wtf: 2,000 lines, a few of them keys the profile sets.
std::string player_config() {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i % 250 == 7) text += "SET farclip \"" + std::to_string(300 + i) + "\"\r\n";
    else text += "SET customSetting" + std::to_string(i) + " \"value number " + std::to_string(i * 7) + "\"\r\n";
  }
  return text;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double min_ms(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::random_device rd;
  const fs::path root = parent / ("ironvale-bench-graphics-" + std::to_string(rd()));
  fs::create_directories(root / "app" / "Cataclysm" / "WTF");

  platform::Context ctx;
  ctx.executable = root / "app" / "ironvale-launcher";
  ctx.roaming_appdata = root / "roaming";
  ctx.local_appdata = root / "local";
  ctx.temp_dir = root;
  ctx.fixed_fallback = root / "fixed";
  settings::ConfigStore config(ctx);
  shell::TaskRuntime runtime;
  shell::Bridge bridge(runtime);
  graphics::register_commands(bridge, {ctx, config, {}, [](std::string_view) {}});

  const fs::path client = root / "app" / "Cataclysm";
  write_all(client / "Wow.exe", "exe");
  const fs::path target = client / "WTF" / "Config.wtf";
  const std::string original = player_config();
  const Json args = {{"game", "cata"}, {"gamePath", path_to_utf8(client)}};

  // The per-entry command: the same checks and the same flag save, one file cycle per entry.
  const auto per_entry = [&](const std::function<bool(const fs::path&, const std::string&)>& write) {
    if (!fs::is_directory(client)) return false;
    auto exe = clients::client_launch_executable(client, "cata");
    if (!exe || !settings::is_managed_client_dir(ctx, config, exe->parent_path())) return false;
    for (const auto table : graphics::profile_tables("cata")) {
      for (const auto& [key, value] : table) {
        auto text = graphics::read_wtf_file(target);
        auto line = graphics::make_set_line(key, value, true);
        if (!text || !line || !write(target, graphics::upsert_set_line(*text, key, *line))) return false;
      }
    }
    return bool(config.update([](settings::LauncherConfig& c) -> Status {
      c.graphicsOptimizedCata = true;
      return {};
    }));
  };
  const auto in_place = [](const fs::path& p, const std::string& t) { return !platform::write_file(p, t); };
  const auto atomic = [](const fs::path& p, const std::string& t) { return bool(platform::write_file_atomic(p, t)); };

  struct Variant {
    const char* name;
    std::function<bool()> run;
    std::vector<double> ms;
    std::string result;
  };
  std::vector<Variant> variants = {
      {"command (one read, one write)", [&] { return bool(bridge.call_and_wait("apply_graphics_optimization", args)); }},
      {"per entry, in place", [&] { return per_entry(in_place); }},
      {"per entry, temporary + rename", [&] { return per_entry(atomic); }},
  };
  for (int r = 0; r < rounds; ++r) {
    for (auto& v : variants) {
      write_all(target, original);
      const auto t0 = Clock::now();
      if (!v.run()) {
        std::fprintf(stderr, "%s failed\n", v.name);
        return 1;
      }
      v.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      v.result = read_all(target);
    }
  }
  bool same = true;
  for (const auto& v : variants) same = same && v.result == variants[0].result;

  std::printf("Config.wtf: %zu bytes, 2,000 lines; cata profile (33 entries); %d rounds; folder %s\n", original.size(),
              rounds, path_to_utf8(parent).c_str());
  for (const auto& v : variants) std::printf("  %-32s median %8.3f ms  min %8.3f ms\n", v.name, median_ms(v.ms), min_ms(v.ms));
  const double command = median_ms(variants[0].ms);
  std::printf("  ratio per entry in place / command:     %.1fx\n", median_ms(variants[1].ms) / command);
  std::printf("  ratio per entry temp+rename / command:  %.1fx\n", median_ms(variants[2].ms) / command);
  std::printf("  results identical: %s\n", same ? "yes" : "NO");
  std::error_code ec;
  fs::remove_all(root, ec);
  return same ? 0 : 1;
}
