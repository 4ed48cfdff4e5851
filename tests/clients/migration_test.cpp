/*
 * Tests the move of an old client, laid out directly in the launcher folder, into its Cataclysm
 * sub-folder. It covers which entry names count as legacy, what moves and what stays, when
 * gamePath is pointed at the sub-folder, and retries of a failing move. It also covers the startup
 * and bridge entry points. Recorded wraps the default hooks so moves and pauses stay real while
 * diagnostic lines are collected. Tests replace single hooks to inject failures and observe
 * pauses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "clients/operations.h"
#include "common/text.h"
#include "fixtures.h"
#include "platform/files.h"

namespace ironvale {
namespace {

using settings::LauncherConfig;
using testing::ClientsFixture;
using testing::make_client;
using testing::names_in;
using testing::write_text;

// The real moves and pauses, with the diagnostic lines collected.
struct Recorded {
  std::vector<std::string> lines;
  clients::MigrationHooks hooks() {
    auto h = clients::default_migration_hooks();
    // Captures this, so a Recorded must outlive every hooks copy it hands out.
    h.diagnostic = [this](std::string_view line) { lines.emplace_back(line); };
    return h;
  }
};

// Mixes legacy entries with the launcher's own files, ironvale-launcher.exe and resources, which
// must stay put.
void make_legacy_layout(const fs::path& launcher) {
  make_client(launcher, "cata");  // Wow.exe, Data/..., WoW.mfil, ...
  write_text(launcher / "WTF" / "Config.wtf", "SET realmlist x");
  write_text(launcher / "dbghelp.dll", "x");
  write_text(launcher / "ironvale-launcher.exe", "launcher");
  write_text(launcher / "resources" / "app.json", "{}");
  write_text(launcher / "WoWLive-64-Win-15595.exe", "x");
}

TEST(LegacyEntries, ExactNamesAndTheLivePrefix) {
  // Names match exactly, with case. Any name starting with WoWLive-64-Win- counts, the bare prefix
  // included.
  for (const auto* yes : {"WTF", "Data", "Cache", "Interface", "Wow.exe", "Blizzard Updater.exe", "realmlist.wtf",
                          "Microsoft.VC80.CRT.manifest", "WoWLive-64-Win-", "WoWLive-64-Win-x.dll"})
    EXPECT_TRUE(clients::is_legacy_client_entry(yes)) << yes;
  // Case variants, the prefix without its trailing dash, and the launcher's own names are not
  // legacy.
  for (const auto* no : {"wow.exe", "data", "Cataclysm", "WoWLive-64-Win", "ironvale-launcher.exe", "Logs"})
    EXPECT_FALSE(clients::is_legacy_client_entry(no)) << no;
}

TEST(Migration, MovesTheOldClientIntoCataclysmAndPointsGamePathThere) {
  ClientsFixture f;
  const fs::path launcher = f.launcher_dir();
  const fs::path cata = launcher / "Cataclysm";
  make_legacy_layout(launcher);
  Recorded rec;
  ASSERT_TRUE(clients::migrate_legacy_layout(f.app->config, launcher, rec.hooks()).has_value());
  EXPECT_TRUE(fs::exists(cata / "Wow.exe"));
  EXPECT_TRUE(fs::exists(cata / "WTF" / "Config.wtf"));
  EXPECT_TRUE(fs::exists(cata / "Data" / "wow-update-base-15595.MPQ"));
  EXPECT_TRUE(fs::exists(cata / "dbghelp.dll"));
  EXPECT_TRUE(fs::exists(cata / "WoWLive-64-Win-15595.exe"));
  // The launcher's own files stay.
  EXPECT_EQ(names_in(launcher), (std::vector<std::string>{"Cataclysm", "ironvale-launcher.exe", "resources"}));
  EXPECT_EQ(f.app->config.load_config().gamePath, path_to_utf8(cata));
  // No diagnostic line is written when every move succeeds.
  EXPECT_TRUE(rec.lines.empty());

  // A second run moves nothing and sets gamePath again.
  f.set(&LauncherConfig::gamePath, f.root / "otro");
  write_text(launcher / "Data" / "nuevo.MPQ", "x");  // a Data whose target exists stays where it is
  ASSERT_TRUE(clients::migrate_legacy_layout(f.app->config, launcher, rec.hooks()).has_value());
  EXPECT_TRUE(fs::exists(launcher / "Data" / "nuevo.MPQ"));
  EXPECT_FALSE(fs::exists(cata / "Data" / "nuevo.MPQ"));
  // gamePath is pointed back at the sub-folder, though the setting had been moved elsewhere.
  EXPECT_EQ(f.app->config.load_config().gamePath, path_to_utf8(cata));

  // After it, the Cataclysm client is the one in the sub-folder.
  const auto state = f.app->bridge.call_and_wait("get_client_install_state", {{"game", "cata"}});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->at("gamePath"), path_to_utf8(cata));
}

TEST(Migration, ALowerCaseNameIsNotALegacyEntry) {
  ClientsFixture f;
  write_text(f.launcher_dir() / "wow.exe", "lower-case");
  ASSERT_TRUE(clients::migrate_legacy_layout(f.app->config, f.launcher_dir()).has_value());
  EXPECT_EQ(testing::read_text(f.launcher_dir() / "wow.exe"), "lower-case");
  // The Cataclysm folder is created but stays empty.
  EXPECT_TRUE(names_in(f.launcher_dir() / "Cataclysm").empty());
}

TEST(Migration, NothingToMoveLeavesAnEmptyFolderAndTheSettingsAlone) {
  ClientsFixture f;
  write_text(f.launcher_dir() / "ironvale-launcher.exe", "launcher");
  ASSERT_TRUE(f.app->bridge.call_and_wait("migrate_legacy_cata_client", Json::object()).has_value());
  EXPECT_TRUE(fs::is_directory(f.launcher_dir() / "Cataclysm"));
  EXPECT_TRUE(names_in(f.launcher_dir() / "Cataclysm").empty());
  // With no executable moved, gamePath keeps its empty value.
  EXPECT_EQ(f.app->config.load_config().gamePath, "");

  // Legacy entries without any executable are moved, but gamePath stays unset.
  write_text(f.launcher_dir() / "WTF" / "Config.wtf", "x");
  ASSERT_TRUE(f.app->bridge.call_and_wait("migrate_legacy_cata_client", Json::object()).has_value());
  EXPECT_TRUE(fs::exists(f.launcher_dir() / "Cataclysm" / "WTF" / "Config.wtf"));
  EXPECT_EQ(f.app->config.load_config().gamePath, "");
}

TEST(Migration, AClientAlreadyInPlaceIsReassertedAsGamePath) {
  ClientsFixture f;
  make_client(f.launcher_dir() / "Cataclysm", "cata");
  f.set(&LauncherConfig::gamePath, f.root / "otro");
  ASSERT_TRUE(clients::migrate_legacy_layout(f.app->config, f.launcher_dir()).has_value());
  // The walk from the launcher folder reaches the sub-folder's client.
  EXPECT_EQ(f.app->config.load_config().gamePath, path_to_utf8(f.launcher_dir() / "Cataclysm"));
}

TEST(Migration, AnEntryThatCannotMoveIsTriedFourTimesAndTheRestStillMoves) {
  ClientsFixture f;
  const fs::path launcher = f.launcher_dir();
  make_legacy_layout(launcher);
  Recorded rec;
  auto hooks = rec.hooks();
  std::vector<std::chrono::steady_clock::time_point> attempts;
  const auto real_move = hooks.move;
  // Only moves of Wow.exe fail, with a busy error; every other entry moves for real.
  hooks.move = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    if (from.filename() == "Wow.exe") {
      attempts.push_back(std::chrono::steady_clock::now());
      return std::make_error_code(std::errc::device_or_resource_busy);
    }
    return real_move(from, to);
  };
  std::vector<std::chrono::milliseconds> pauses;
  const auto real_pause = hooks.pause;
  // Pauses are recorded and still taken, so the timing check below measures real waits.
  hooks.pause = [&](std::chrono::milliseconds p) {
    pauses.push_back(p);
    real_pause(p);
  };
  ASSERT_TRUE(clients::migrate_legacy_layout(f.app->config, launcher, hooks).has_value());
  ASSERT_EQ(attempts.size(), 4u);
  // Three pauses between four attempts, growing by 300 ms each: 300 + 600 + 900 = 1800 ms. That is
  // the lower bound on the span from first to last attempt.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300), std::chrono::milliseconds(600),
                                                             std::chrono::milliseconds(900)}));
  EXPECT_GE(attempts.back() - attempts.front(), std::chrono::milliseconds(1800));
  ASSERT_EQ(rec.lines.size(), 1u);
  // One line for the entry that gave up, carrying the text of its last error.
  EXPECT_EQ(rec.lines[0], "[migrate] no se pudo mover Wow.exe a Cataclysm/: " +
                              platform::error_text(std::make_error_code(std::errc::device_or_resource_busy)));
  EXPECT_TRUE(fs::exists(launcher / "Wow.exe"));
  EXPECT_TRUE(fs::exists(launcher / "Cataclysm" / "Data"));
  EXPECT_TRUE(fs::exists(launcher / "Cataclysm" / "WTF"));
  // The Cataclysm folder has no executable, so gamePath is not pointed there.
  EXPECT_EQ(f.app->config.load_config().gamePath, "");
}

TEST(Migration, AFileInUseIsNotMovedAndIsReported) {
  ClientsFixture f;
  const fs::path launcher = f.launcher_dir();
  make_legacy_layout(launcher);
  auto held = testing::hold_exclusively(launcher / "Wow.exe");
  if (!held) GTEST_SKIP() << "an open file does not stop its renaming on this system";
  Recorded rec;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(clients::migrate_legacy_layout(f.app->config, launcher, rec.hooks()).has_value());
  // The locked file goes through the same retries, so the run takes at least 1800 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1800));
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_TRUE(rec.lines[0].starts_with("[migrate] no se pudo mover Wow.exe a Cataclysm/: ")) << rec.lines[0];
  EXPECT_TRUE(fs::exists(launcher / "Wow.exe"));
  EXPECT_TRUE(fs::exists(launcher / "Cataclysm" / "dbghelp.dll"));
}

TEST(Migration, AFailureToCreateTheFolderIsReported) {
  ClientsFixture f;
  // A file named Cataclysm blocks creating the folder, so the migration fails before moving
  // anything and WTF stays.
  write_text(f.launcher_dir() / "Cataclysm", "a file in the way");
  write_text(f.launcher_dir() / "WTF" / "Config.wtf", "x");
  const auto r = clients::migrate_legacy_layout(f.app->config, f.launcher_dir());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("No se pudo crear Cataclysm/: ")) << r.error();
  EXPECT_TRUE(fs::exists(f.launcher_dir() / "WTF" / "Config.wtf"));
}

TEST(StartupMigration, RunsQuietlyAndDoesNothingWithoutALauncherFolder) {
  {
    ClientsFixture f;
    make_legacy_layout(f.launcher_dir());
    // run_startup_migration returns nothing, so its effect is checked on disk.
    clients::run_startup_migration(f.app->context, f.app->config);
    EXPECT_TRUE(fs::exists(f.launcher_dir() / "Cataclysm" / "Wow.exe"));
  }
  {
    ClientsFixture f;
    // With the executable path set to a failure, the startup run does nothing, and the bridge
    // command returns that error text.
    f.app->context.executable = fail("sin ruta");
    clients::run_startup_migration(f.app->context, f.app->config);
    EXPECT_FALSE(fs::exists(f.launcher_dir() / "Cataclysm"));
    EXPECT_EQ(testing::error_of(f.app->bridge.call_and_wait("migrate_legacy_cata_client", Json::object())), "sin ruta");
  }
}

}  // namespace
}  // namespace ironvale
