/*
 * Finds the executable that marks a client folder, and the one to start. find_client_executable
 * looks directly in the folder first and then walks below it; client_launch_executable looks only
 * directly in the folder, with its own choice of names per expansion.
 */
#include <array>

#include "clients/detection.h"
#include "clients/walk.h"
#include "common/text.h"
#include "platform/files.h"

namespace ironvale::clients {

namespace {

constexpr std::array<std::string_view, 3> kExecutableNames = {"Wow-64.exe", "Wow64.exe", "Wow.exe"};

}  // namespace

Result<fs::path> find_client_executable(const fs::path& dir) {
  for (const auto name : kExecutableNames) {
    const fs::path candidate = dir / path_from_utf8(name);
    std::error_code ec;
    // Any entry kind but none counts here, so a folder with one of these names counts too. The
    // first name in the array that exists wins.
    if (platform::examine_entry(candidate, ec).kind != platform::EntryKind::none) return candidate;
  }
  // One walk stands for the three searches in preference order: the first entry of each name
  // in walk order is the same, and a Wow-64.exe ends it at once.
  std::array<std::optional<fs::path>, kExecutableNames.size()> first;
  walk_tree(dir, [&](const fs::path& parent, const platform::DirEntry& entry) {
    for (size_t i = 0; i < kExecutableNames.size(); ++i) {
      if (!first[i] && iequals_ascii(entry.name, kExecutableNames[i])) first[i] = parent / entry.native_name;
    }
    return !first[0];
  });
  // Array order decides, not walk order: if sub/Wow.exe is met before other/Wow64.exe, Wow64.exe
  // is returned.
  for (auto& found : first)
    if (found) return std::move(*found);
  return fail(std::string(kNoExecutableText));
}

Result<fs::path> client_launch_executable(const fs::path& dir, std::string_view game) {
  const auto exists = [](const fs::path& p) {
    std::error_code ec;
    return platform::examine_entry(p, ec).kind != platform::EntryKind::none;
  };
  // Cataclysm and WotLK accept only Wow.exe directly in dir. Any other game prefers Wow-64.exe,
  // then Wow.exe. There is no walk, and Wow64.exe is never taken.
  if (is_game(game, "cata") || is_game(game, "wotlk")) {
    const fs::path exe = dir / "Wow.exe";
    if (exists(exe)) return exe;
    return fail(std::string("No se encontro Wow.exe en el cliente de ") + (is_game(game, "cata") ? "Cataclysm" : "WotLK") +
                ".");
  }
  if (const fs::path exe = dir / "Wow-64.exe"; exists(exe)) return exe;
  if (const fs::path exe = dir / "Wow.exe"; exists(exe)) return exe;
  return fail("No se encontro Wow.exe ni Wow-64.exe en el cliente de Pandaria.");
}

}  // namespace ironvale::clients
