/*
 * Moves an old client that lies directly in the launcher folder into its Cataclysm sub-folder.
 * Entries are recognised by name and moved one at a time, with retries, through replaceable hooks.
 * gamePath is pointed at Cataclysm only when that folder then holds an executable.
 */
#include <array>
#include <cstdio>
#include <thread>

#include "clients/operations.h"
#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::clients {

namespace {
constexpr std::array<std::string_view, 21> kLegacyEntries = {
    "WTF",         "Data",         "Cache",          "Interface",   "Wow.exe",
    "Wow64.exe",   "Wow-64.exe",   "WowError.exe",   "Repair.exe",  "Blizzard Updater.exe",
    "BackgroundDownloader.exe",    "WoW.mfil",       "WoW.tfil",    "realmlist.wtf",
    "ijl15.dll",   "dbghelp.dll",  "msvcr80.dll",    "unicows.dll", "Battle.net.dll",
    "divxdecoder.dll",             "Microsoft.VC80.CRT.manifest"};
constexpr int kMoveAttempts = 4;
}  // namespace

// Matches exact, case-sensitive names, or any name starting with WoWLive-64-Win-.
bool is_legacy_client_entry(std::string_view name) {
  for (const auto legacy : kLegacyEntries)
    if (name == legacy) return true;
  return name.starts_with("WoWLive-64-Win-");
}

MigrationHooks default_migration_hooks() {
  return {
      platform::move_entry,
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
      [](std::string_view line) {
        // The line and its line feed go out in one write, then stderr is flushed.
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      },
  };
}

Status migrate_legacy_layout(settings::ConfigStore& config, const fs::path& launcher_dir, const MigrationHooks& hooks) {
  const fs::path cata_dir = launcher_dir / "Cataclysm";
  const bool cata_has_client = find_client_executable(cata_dir).has_value();
  // The listing stops at the first legacy name. The early return needs a client in Cataclysm and
  // no legacy entry at the top level.
  if (!find_client_executable(launcher_dir)) {
    bool legacy_found = false;
    (void)platform::list_directory(launcher_dir, [&](const platform::DirEntry& e) {
      legacy_found = e.valid_text && is_legacy_client_entry(e.name);
      return !legacy_found;
    });
    if (cata_has_client && !legacy_found) return {};
  }

  std::error_code ec;
  fs::create_directories(cata_dir, ec);
  if (ec) return fail("No se pudo crear Cataclysm/: " + platform::error_text(ec));

  // Names are gathered in full before the first move, so no move runs during the listing.
  std::vector<std::pair<fs::path::string_type, std::string>> legacy;
  ec = platform::list_directory(launcher_dir, [&](const platform::DirEntry& e) {
    if (e.valid_text && is_legacy_client_entry(e.name)) legacy.emplace_back(e.native_name, std::string(e.name));
    return true;
  });
  if (ec) return fail(platform::error_text(ec));

  for (const auto& [native, name] : legacy) {
    const fs::path target = cata_dir / native;
    std::error_code examine_error;
    // An entry already present in Cataclysm, or one that cannot be examined there, is left where
    // it is, so nothing is overwritten.
    if (platform::examine_entry(target, examine_error).kind != platform::EntryKind::none || examine_error) continue;
    // A move that returns no error ends the loop. Failures pause 300, 600 and 900 ms before
    // attempts 2 to 4. A fourth failure becomes a diagnostic line, and the entry stays where it
    // was.
    for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
      const auto moved = hooks.move(launcher_dir / native, target);
      if (!moved) break;
      if (attempt < kMoveAttempts) {
        hooks.pause(std::chrono::milliseconds(300 * attempt));
      } else {
        hooks.diagnostic("[migrate] no se pudo mover " + name + " a Cataclysm/: " + platform::error_text(moved));
      }
    }
  }

  // gamePath is left alone unless an executable now lies in or below Cataclysm.
  if (!find_client_executable(cata_dir)) return {};
  return config.update([&](settings::LauncherConfig& cfg) -> Status {
    cfg.gamePath = path_to_utf8(cata_dir);
    return {};
  });
}

void run_startup_migration(const platform::Context& context, settings::ConfigStore& config) noexcept {
  try {
    const auto launcher_dir = settings::resolve_launcher_dir(context);
    if (!launcher_dir) return;
    (void)migrate_legacy_layout(config, *launcher_dir);
  } catch (...) {
    // A start-up task's failure is never reported; the launcher starts regardless.
  }
}

}  // namespace ironvale::clients
