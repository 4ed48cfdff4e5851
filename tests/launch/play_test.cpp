// The launch sequence on real folders: what a managed client gets before its start, what an
// external one never gets, the login's place in the order, and the DXVK crash fallback with the
// client stand-in.
#include <gtest/gtest.h>

#include <set>

#include "clients/fixtures.h"
#include "common/text.h"
#include "launch/launch_fixture.h"
#include "platform/files.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using testing::LaunchFixture;
using testing::read_text;
using testing::write_text;

// The default host of request(), which realmlist_line expects in every written file.
constexpr const char* kHost = "logon.example.net";

// Builds a login from the typed name and password; the last field is fixed at false in every test.
launch::GameLoginRequest typed(std::string user, std::string password, bool remember) {
  return {std::move(user), std::move(password), remember, false};
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The exact line each managed realm list and Config.wtf must contain.
std::string realmlist_line() { return std::string("SET realmlist \"") + kHost + "\""; }

// Each test gets a fresh fixture: its own temp root, settings and launcher folder.
class PlayGame : public LaunchFixture, public ::testing::Test {};

// A managed client gets an emptied Cache and the realm line in every realmlist.wtf, whatever its
// case, and in WTF/Config.wtf. Without a login there is no accountName, exactly one start, no
// hand-over, unchanged settings and a login=NO line in autologin.log.
TEST_F(PlayGame, PreparesAManagedClientAndStartsItWithoutLogin) {
  const fs::path client = managed_client("WotLK");
  write_text(client / "Cache" / "WDB" / "creaturecache.wdb", "old");
  write_text(client / "Data" / "enUS" / "realmlist.wtf", "set realmlist old.example\n");
  write_text(client / "Data" / "esES" / "REALMLIST.WTF", "set realmlist old.example\n");
  const auto before = config.load_config();

  auto ok = launch::play_game(launch_services(), request(client), fake_start_hooks());

  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(fs::is_directory(client / "Cache"));
  EXPECT_TRUE(fs::is_empty(client / "Cache"));
  EXPECT_TRUE(has_line("[play] cache del cliente limpiada: " + path_to_utf8(client / "Cache")));
  EXPECT_TRUE(contains(read_text(client / "Data" / "enUS" / "realmlist.wtf"), realmlist_line()));
  EXPECT_TRUE(contains(read_text(client / "Data" / "esES" / "REALMLIST.WTF"), realmlist_line()));
  EXPECT_TRUE(contains(read_text(client / "WTF" / "Config.wtf"), realmlist_line()));
  EXPECT_FALSE(contains(read_text(client / "WTF" / "Config.wtf"), "accountName"));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], client / "Wow.exe");
  EXPECT_TRUE(handed.empty()) << "no login, no automatic login";
  EXPECT_EQ(config.load_config(), before) << "no login: the remembered ones are untouched";
  EXPECT_TRUE(contains(autologin_log_text(),
                       "[launcher] play_game game=wotlk path=" + path_to_utf8(client) + " login=NO\n"));
}

// An external client keeps exactly its one file, even with a blank host that a managed client
// would refuse, and it is still started.
TEST_F(PlayGame, LeavesAnExternalClientUntouchedEvenWithoutAHost) {
  const fs::path client = external_client();
  auto ok = launch::play_game(launch_services(), request(client, "cata", "  "), fake_start_hooks());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(testing::names_in(client), std::vector<std::string>{"Wow.exe"});
  EXPECT_EQ(started.size(), 1u);
}

// launcher_dir()/../outside is judged by where it leads, not by its text, so it counts as external
// and its folder is left alone.
TEST_F(PlayGame, AParentStepThatLeadsOutOfTheLauncherFolderCountsAsExternal) {
  const fs::path outside = root / "outside";
  write_text(outside / "Wow.exe", "exe");
  const fs::path sneaky = launcher_dir() / ".." / "outside";
  auto ok = launch::play_game(launch_services(), request(sneaky), fake_start_hooks());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(testing::names_in(outside), std::vector<std::string>{"Wow.exe"});
  EXPECT_EQ(started.size(), 1u);
}

// A blank host is refused with the empty-host error. A host with a newline and a second SET line
// is refused too, and nothing of it reaches Config.wtf. Neither case starts the client.
TEST_F(PlayGame, RefusesABlankOrMultiLineHostForAManagedClientBeforeStartingIt) {
  const fs::path client = managed_client();
  auto ok = launch::play_game(launch_services(), request(client, "wotlk", " \t "), fake_start_hooks());
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "VITE_REALMLIST_HOST no puede estar vacio.");
  ok = launch::play_game(launch_services(), request(client, "wotlk", "logon.test\nSET evil \"1\""), fake_start_hooks());
  ASSERT_FALSE(ok);
  EXPECT_FALSE(contains(read_text(client / "WTF" / "Config.wtf"), "evil"));
  EXPECT_TRUE(started.empty());
}

// Each case must fail with its exact message and start nothing. The last case is a folder without
// an executable, whose expected message is whatever client_launch_executable reports for it.
TEST_F(PlayGame, ReportsAMissingFolderOrExecutableAndStartsNothing) {
  const fs::path no_exe = launcher_dir() / "Empty";
  fs::create_directories(no_exe);
  write_text(root / "file", "x");
  // The two-argument constructor keeps both bytes, so the NUL really sits inside the path text
  // instead of ending it.
  const std::string with_nul = path_to_utf8(managed_client()) + std::string("\0x", 2);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {path_to_utf8(root / "missing"), "La carpeta del juego configurada no existe."},
      {path_to_utf8(root / "file"), "La carpeta del juego configurada no existe."},
      {with_nul, "La carpeta del juego configurada no existe."},
      {"", "La carpeta del juego configurada no existe."},
      {path_to_utf8(no_exe), clients::client_launch_executable(no_exe, "wotlk").error()},
  };
  for (const auto& c : cases) {
    launch::PlayRequest r{"wotlk", c.path, kHost, std::nullopt};
    auto ok = launch::play_game(launch_services(), r, fake_start_hooks());
    ASSERT_FALSE(ok) << c.path;
    EXPECT_EQ(ok.error(), c.error) << c.path;
  }
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fs::exists(no_exe / "Cache")) << "nothing is prepared before the executable is known";
}

TEST_F(PlayGame, AppliesTheProfileOnlyWhenTheGamesFlagIsSet) {
  const fs::path client = managed_client("Pandaria");
  ASSERT_TRUE(config.update([](settings::LauncherConfig& c) -> Status {
    c.graphicsOptimizedPandaria = true;
    return {};
  }));
  ASSERT_TRUE(launch::play_game(launch_services(), request(client, "pandaria"), fake_start_hooks()));
  EXPECT_TRUE(contains(read_text(client / "WTF" / "Config.wtf"), "SET accountName \"admin\""))
      << "the pandaria profile's own account name";
  EXPECT_TRUE(std::ranges::any_of(diagnostics, [](const std::string& l) { return l.starts_with("[perf]"); }));

  const fs::path other = managed_client("WotLK");
  ASSERT_TRUE(launch::play_game(launch_services(), request(other, "wotlk"), fake_start_hooks()));
  EXPECT_EQ(read_text(other / "WTF" / "Config.wtf"), realmlist_line() + "\n");
}

// An unknown id in a folder with Wow-64.exe starts Wow-64.exe and takes the Cataclysm flag for its
// profile. The login is handed over with the id kept as given.
TEST_F(PlayGame, AnUnknownIdStartsTheSixtyFourBitClientWithCataclysmsSettings) {
  const fs::path client = managed_client("Otro");
  write_text(client / "Wow-64.exe", "exe64");
  ASSERT_TRUE(config.update([](settings::LauncherConfig& c) -> Status {
    c.graphicsOptimizedCata = true;
    return {};
  }));
  auto r = request(client, "classic");
  r.login = typed("Thrall", "pw", false);
  ASSERT_TRUE(launch::play_game(launch_services(), r, fake_start_hooks()));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], client / "Wow-64.exe");
  EXPECT_TRUE(std::ranges::any_of(diagnostics, [](const std::string& l) { return l.starts_with("[perf]"); }))
      << "the Cataclysm flag applies the profile";
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].game, "classic");
}

// The name is trimmed to Thrall for Config.wtf and the hand-over, while the password keeps its
// spaces exactly. The log says login=SI and never contains the password.
TEST_F(PlayGame, PrefillsTheAccountNameAndHandsTheLoginToTheAutomaticLogin) {
  const fs::path client = managed_client();
  auto r = request(client, "cata");
  r.login = typed("  Thrall  ", " pa ss ", false);
  auto ok = launch::play_game(launch_services(), r, fake_start_hooks());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(contains(read_text(client / "WTF" / "Config.wtf"), "SET accountName \"Thrall\""));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].credentials.username, "Thrall");
  EXPECT_EQ(handed[0].credentials.password, " pa ss ");
  EXPECT_EQ(handed[0].client_folder, client);
  EXPECT_EQ(handed[0].game, "cata");
  EXPECT_TRUE(contains(autologin_log_text(), " login=SI\n"));
  EXPECT_FALSE(contains(autologin_log_text(), "pa ss"));
}

// A name of blanks fails with the required-fields error before any start or hand-over, even with
// remember set.
TEST_F(PlayGame, ALoginThatFailsStopsTheLaunchBeforeTheStart) {
  const fs::path client = managed_client();
  auto r = request(client, "cata");
  r.login = typed("   ", "secret", true);
  auto ok = launch::play_game(launch_services(), r, fake_start_hooks());
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "Usuario y contraseña son obligatorios para entrar.");
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(handed.empty());
}

// A newline in the name would add a SET line to Config.wtf; the launch fails and nothing of it is
// written.
TEST_F(PlayGame, AnAccountNameWithALineBreakIsRefusedBeforeTheStart) {
  const fs::path client = managed_client();
  auto r = request(client, "cata");
  r.login = typed("Thrall\nSET realmlist \"evil\"", "secret", false);
  auto ok = launch::play_game(launch_services(), r, fake_start_hooks());
  ASSERT_FALSE(ok);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(contains(read_text(client / "WTF" / "Config.wtf"), "evil"));
}

// With Vulkan on and the launcher's layer files missing, play fails with the missing-binary text.
// After carry_dxvk with Vulkan 1.0.0, play succeeds without d3d9.dll in the client, and no
// early-exit pause is recorded.
TEST_F(PlayGame, DoesNotWatchWhenVulkanIsOnButNoLayerLiesInTheClient) {
  const fs::path client = managed_client();
  set_vulkan(true);
  auto hooks = fake_start_hooks();
  // The layer's files are missing from the launcher: the synchronisation fails with its text.
  auto ok = launch::play_game(launch_services(), request(client), hooks);
  ASSERT_FALSE(ok);
  EXPECT_TRUE(contains(ok.error(), "falta el binario d3d9.dll")) << ok.error();

  carry_dxvk();
  testing::set_fake_vulkan_version(testing::vk_version(1, 0, 0));  // too old: the layer is withdrawn
  ok = launch::play_game(launch_services(), request(client), hooks);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(fs::exists(client / "d3d9.dll"));
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(pauses.empty()) << "no d3d9.dll, no early-exit watch";
}

// --- the cache -------------------------------------------------------------------------------

class ClientCache : public LaunchFixture, public ::testing::Test {
 protected:
  // Member initialisers run after the LaunchFixture base constructor, so managed_client can
  // already use the fixture's folders.
  fs::path client = managed_client();
  fs::path cache = client / "Cache";
};

// A missing Cache is made, and no diagnostic line is written for that.
TEST_F(ClientCache, IsCreatedWhenMissing) {
  launch::clean_client_cache(launch_services(), client, fake_start_hooks());
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(lines.empty());
}

// A plain file named Cache is replaced by a folder.
TEST_F(ClientCache, AFileNamedCacheMakesWayForTheFolder) {
  write_text(cache, "not a folder");
  launch::clean_client_cache(launch_services(), client, fake_start_hooks());
  EXPECT_TRUE(fs::is_directory(cache));
}

// Removal must not follow the link: the target's file survives, and Cache becomes a real empty
// folder. The test is skipped where links cannot be made.
TEST_F(ClientCache, ALinkIsRemovedAsALinkAndItsTargetKeepsItsFiles) {
  const fs::path elsewhere = root / "player-data";
  write_text(elsewhere / "keep.txt", "mine");
  if (!testing::make_dir_link(elsewhere, cache)) GTEST_SKIP() << "this system cannot make a folder link";
  launch::clean_client_cache(launch_services(), client, fake_start_hooks());
  EXPECT_EQ(read_text(elsewhere / "keep.txt"), "mine");
  EXPECT_FALSE(platform::is_link_or_junction(cache));
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
}

// remove_tree fails every time. That gives three attempts with pauses of 300 ms and then 600 ms
// between them, and exactly one [play] line with the error text. The start still happens.
TEST_F(ClientCache, ThreeFailedAttemptsAreReportedAndTheLaunchGoesOn) {
  write_text(cache / "WDB" / "itemcache.wdb", "x");
  auto hooks = fake_start_hooks();
  int attempts = 0;
  hooks.remove_tree = [&](const fs::path&) {
    ++attempts;
    return std::make_error_code(std::errc::device_or_resource_busy);
  };
  ASSERT_TRUE(launch::play_game(launch_services(), request(client), hooks));
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{300ms, 600ms}));
  std::vector<std::string> play_lines;
  std::ranges::copy_if(lines, std::back_inserter(play_lines), [](const std::string& l) { return l.starts_with("[play]"); });
  EXPECT_EQ(play_lines, std::vector<std::string>{"[play] no se pudo limpiar la cache " + path_to_utf8(cache) + ": " +
                                                 platform::error_text(std::make_error_code(std::errc::device_or_resource_busy))});
  EXPECT_EQ(started.size(), 1u);
}

// Failing once and then succeeding gives two attempts, a single 300 ms pause and the success line.
TEST_F(ClientCache, ASecondAttemptThatWorksEndsTheRetries) {
  write_text(cache / "a", "x");
  auto hooks = fake_start_hooks();
  int attempts = 0;
  hooks.remove_tree = [&](const fs::path& path) {
    return ++attempts == 1 ? std::make_error_code(std::errc::device_or_resource_busy) : platform::remove_tree(path);
  };
  launch::clean_client_cache(launch_services(), client, hooks);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{300ms});
  EXPECT_TRUE(has_line("[play] cache del cliente limpiada: "));
}

// A file held open exclusively makes all three real attempts fail, so two pauses are recorded, the
// failure line appears and the file survives. The test is skipped where an open file can be
// deleted anyway.
TEST_F(ClientCache, AFileTheGameHoldsOpenFailsAllThreeAttempts) {
  write_text(cache / "held.wdb", "x");
  auto held = testing::hold_exclusively(cache / "held.wdb");
  if (!held) GTEST_SKIP() << "this system lets an open file be deleted";
  launch::clean_client_cache(launch_services(), client, fake_start_hooks());
  EXPECT_EQ(pauses.size(), 2u);
  EXPECT_TRUE(has_line("[play] no se pudo limpiar la cache ")) << (lines.empty() ? "" : lines[0]);
  EXPECT_TRUE(fs::exists(cache / "held.wdb"));
}

// --- the realm list targets ------------------------------------------------------------------

TEST(RealmlistTargets, FollowTheFilesFoundThenTheDataFolder) {
  // Three rules are tested in turn. First, every realmlist.wtf found by name, regardless of case,
  // ignoring .bak files and folders named alike. Failing that, the first subfolder of Data in
  // listing order. Failing that, Data/esES.
  testing::TempDir dir{"realmlist"};
  const fs::path c = dir.path();
  // Every realmlist.wtf of the tree, whatever its case and depth.
  write_text(c / "Data" / "enUS" / "realmlist.wtf", "");
  write_text(c / "Data" / "esES" / "Realmlist.WTF", "");
  write_text(c / "realmlist.wtf", "");
  write_text(c / "realmlist.wtf.bak", "");
  fs::create_directories(c / "realmlist.wtf.d");
  auto found = launch::collect_realmlist_targets(c);
  std::set<fs::path> got(found.begin(), found.end());
  EXPECT_EQ(got, (std::set<fs::path>{c / "Data" / "enUS" / "realmlist.wtf", c / "Data" / "esES" / "Realmlist.WTF",
                                     c / "realmlist.wtf"}));
  // A size of 3 on top of the set comparison shows that no file is listed twice.
  EXPECT_EQ(found.size(), 3u);

  // None: the first folder Data lists.
  testing::TempDir two{"realmlist"};
  fs::create_directories(two / "Data" / "enUS");
  fs::create_directories(two / "Data" / "esES");
  write_text(two / "Data" / "aaa-file", "");
  std::optional<fs::path> first;
  // The expected folder comes from list_directory's own order, skipping the file aaa-file, so the
  // test does not fix whether enUS or esES comes first.
  platform::list_directory(two / "Data", [&](const platform::DirEntry& e) {
    if (e.kind != platform::EntryKind::directory) return true;
    first = two / "Data" / e.native_name;
    return false;
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(launch::collect_realmlist_targets(two.path()), std::vector<fs::path>{*first / "realmlist.wtf"});

  // No Data, or a Data without folders: Data/esES.
  testing::TempDir none{"realmlist"};
  EXPECT_EQ(launch::collect_realmlist_targets(none.path()),
            std::vector<fs::path>{none / "Data" / "esES" / "realmlist.wtf"});
  // A Data folder holding only a file still falls back to esES.
  write_text(none / "Data" / "common.MPQ", "");
  EXPECT_EQ(launch::collect_realmlist_targets(none.path()),
            std::vector<fs::path>{none / "Data" / "esES" / "realmlist.wtf"});
}

// A folder link under Data is not taken as a locale folder, so the fallback to Data/esES is used.
TEST(RealmlistTargets, AFolderLinkInDataIsNotTheClientsFolder) {
  testing::TempDir dir{"realmlist"};
  testing::TempDir outside{"outside"};
  fs::create_directories(dir / "Data");
  if (!testing::make_dir_link(outside.path(), dir / "Data" / "enUS")) GTEST_SKIP() << "no folder links here";
  EXPECT_EQ(launch::collect_realmlist_targets(dir.path()),
            std::vector<fs::path>{dir / "Data" / "esES" / "realmlist.wtf"});
}

// A realmlist.wtf that is a file link is replaced by a real file with the host, and the file it
// pointed to keeps its text.
TEST_F(PlayGame, ARealmlistThatIsALinkIsReplacedAndWhatItLedToIsKept) {
  const fs::path client = managed_client();
  const fs::path outside = root / "player" / "realmlist.wtf";
  write_text(outside, "set realmlist mine.example\n");
  fs::create_directories(client / "Data" / "enUS");
  if (!testing::make_file_link(outside, client / "Data" / "enUS" / "realmlist.wtf")) GTEST_SKIP() << "no file links here";
  ASSERT_TRUE(launch::play_game(launch_services(), request(client), fake_start_hooks()));
  EXPECT_EQ(read_text(outside), "set realmlist mine.example\n");
  EXPECT_FALSE(platform::is_link_or_junction(client / "Data" / "enUS" / "realmlist.wtf"));
  EXPECT_TRUE(contains(read_text(client / "Data" / "enUS" / "realmlist.wtf"), realmlist_line()));
}

// With two locale folders and no realm list, exactly one of them gets the file.
TEST_F(PlayGame, WritesOnlyTheFirstListedLocaleWhenNoRealmlistExists) {
  const fs::path client = managed_client();
  fs::create_directories(client / "Data" / "enUS");
  fs::create_directories(client / "Data" / "esES");
  ASSERT_TRUE(launch::play_game(launch_services(), request(client), fake_start_hooks()));
  const bool en = fs::exists(client / "Data" / "enUS" / "realmlist.wtf");
  const bool es = fs::exists(client / "Data" / "esES" / "realmlist.wtf");
  EXPECT_NE(en, es) << "exactly one locale gets a realm list";
}

// --- the early-exit watch and the DXVK fallback, with the stand-in -----------------------------

TEST_F(PlayGame, AStatusThatCannotBeReadEndsTheWatchAsRunning) {
  // A default ClientProcess has no readable status, so the watch returns running at once without
  // pausing.
  platform::ClientProcess none;
  auto hooks = fake_start_hooks();
  EXPECT_EQ(launch::watch_early_exit(none, hooks), launch::EarlyExit::running);
  EXPECT_TRUE(pauses.empty());
}

// Against a client that stays up for 60 s, the watch asks 21 times. That puts 20 pauses of 250 ms
// between the questions, 5 s in all.
TEST_F(PlayGame, AClientThatKeepsRunningIsAskedTwentyOneTimes) {
  const fs::path client = managed_client();
  if (!testing::install_standin(client, {{"no_window", true}, {"exit_after_ms", 60000}}))
    GTEST_SKIP() << "Wine is not installed";
  auto process = platform::start_client(context, client / "Wow.exe", client);
  ASSERT_TRUE(process) << process.error();
  ASSERT_TRUE(testing::wait_for_events(client, "started", 1));
  launch::PlayHooks hooks;
  hooks.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
  EXPECT_EQ(launch::watch_early_exit(*process, hooks), launch::EarlyExit::running);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(20, 250ms));
  testing::stop_standin(client);
}

// Set to crash on its first start beside d3d9.dll, the client must be started a second time. The
// launcher must log the fallback, remove d3d9.dll and dxvk.conf, and turn vulkanEnabled off.
// Config.wtf must be rewritten with only the realm and locale lines, so gxApi and the old account
// are gone.
TEST_F(PlayGame, AClientThatDiesUnderDxvkIsStartedAgainOnNativeDirect3D) {
  const fs::path client = managed_client();
  if (!testing::install_standin(client, {{"no_window", true}, {"exit_after_ms", 60000}, {"crash_exit_code", 0}}))
    GTEST_SKIP() << "Wine is not installed";
  write_text(client / "WTF" / "Config.wtf", "SET gxApi \"d3d9\"\nSET accountName \"old\"\n");
  carry_dxvk();
  set_vulkan(true);
  auto hooks = real_start_hooks();
  // 241 queries allow 240 pauses, so fewer than 240 recorded pauses shows the watch ended on the
  // crash rather than by running out.
  hooks.exit_queries = 241;  // a busy machine starts Wine slowly; the product waits 5 s

  auto ok = launch::play_game(launch_services(), request(client), hooks);

  ASSERT_TRUE(ok) << ok.error();
  // The second start runs in the background, so the test waits for its started event before
  // checking.
  ASSERT_TRUE(testing::wait_for_events(client, "started", 2));
  const auto crashes = testing::standin_events(client, "crashed");
  ASSERT_EQ(crashes.size(), 1u) << "the first start died beside d3d9.dll, the second did not";
  EXPECT_TRUE(has_line(
      "[vulkan] El cliente murio al arrancar con DXVK; retirando d3d9.dll y relanzando con D3D9 nativo."));
  EXPECT_FALSE(fs::exists(client / "d3d9.dll"));
  EXPECT_FALSE(fs::exists(client / "dxvk.conf"));
  EXPECT_EQ(read_text(client / "WTF" / "Config.wtf"), realmlist_line() + "\nSET locale \"esES\"\n");
  EXPECT_FALSE(config.load_config().vulkanEnabled);
  EXPECT_LT(pauses.size(), 240u);
  testing::stop_standin(client);
}

}  // namespace
}  // namespace ironvale
