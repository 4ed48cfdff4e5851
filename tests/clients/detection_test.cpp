/*
 * Tests client detection: finding the executable, walking folders for a name, resolving each
 * expansion's folder from settings and candidate folders, spotting unfinished downloads through a
 * ten-second cache, listing missing files, and the JSON records returned by the bridge commands.
 * Most tests use ClientsFixture, which gives a temp root and an App. Settings are changed through
 * f.set and reloaded before resolve_client_dir is called, because the config object passed to it
 * is a snapshot. install_state and repair_state go through the bridge, so those checks also cover
 * command dispatch.
 */
#include <gtest/gtest.h>

#include "clients/detection.h"
#include "common/text.h"
#include "fixtures.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale {
namespace {

using clients::ClientInstallState;
using settings::LauncherConfig;
using testing::ClientsFixture;
using testing::make_client;
using testing::make_executable;
using testing::write_text;

// Waits on the fixture's bridge. A failed call is recorded as a test failure and yields a null
// Json, so later field checks fail instead of throwing.
Json install_state(ClientsFixture& f, const std::string& game) {
  auto r = f.app->bridge.call_and_wait("get_client_install_state", {{"game", game}});
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(Json());
}

// Repair-state counterpart of install_state, with the same null Json on a failed call.
Json repair_state(ClientsFixture& f, const std::string& game) {
  auto r = f.app->bridge.call_and_wait("get_client_repair_state", {{"game", game}});
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(Json());
}

// Member names in the Json's iteration order, which the record test compares against the order
// to_json must write.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST(ClientRecords, MembersComeInTheirFixedOrder) {
  clients::ClientInstallState install{true, fs::path("x"), true, false};
  EXPECT_EQ(keys(clients::to_json(install)), (std::vector<std::string>{"installed", "gamePath", "complete", "managed"}));
  clients::ClientRepairState repair{true, std::nullopt, true, {"Wow.exe"}, true};
  EXPECT_EQ(keys(clients::to_json(repair)),
            (std::vector<std::string>{"installed", "gamePath", "repairRequired", "missingFiles", "managed"}));
  // A nullopt path is written as JSON null, and the record dumps without spaces, in member order.
  EXPECT_EQ(clients::to_json(repair).dump(),
            R"({"installed":true,"gamePath":null,"repairRequired":true,"missingFiles":["Wow.exe"],"managed":true})");
}

TEST(FindClientExecutable, PrefersDirectNamesThenSearchesBelow) {
  testing::TempDir dir("exe");
  // With nothing in the folder, the error names all three executables it looked for.
  EXPECT_EQ(testing::error_of(clients::find_client_executable(dir.path())),
            "No se encontro Wow.exe, Wow-64.exe ni Wow64.exe en la carpeta seleccionada.");

  make_executable(dir / "deep" / "a", "WOW-64.EXE");  // any ASCII case, any depth
  // This Wow.exe is shallower than WOW-64.EXE, so the result below comes from name priority, not
  // depth.
  make_executable(dir / "b", "Wow.exe");
  // Below the folder, a Wow-64.exe wins over a Wow.exe found earlier or nearer.
  EXPECT_TRUE(iequals_ascii(path_to_utf8(clients::find_client_executable(dir.path())->filename()), "Wow-64.exe"));

  // Once the folder itself holds Wow.exe, that file is returned ahead of anything deeper. A
  // Wow-64.exe beside it then takes priority over it.
  make_executable(dir.path(), "Wow.exe");
  EXPECT_EQ(*clients::find_client_executable(dir.path()), dir / "Wow.exe");
  make_executable(dir.path(), "Wow-64.exe");
  EXPECT_EQ(*clients::find_client_executable(dir.path()), dir / "Wow-64.exe");
}

TEST(FindFilesNamed, WalksDepthFirstWithAStack) {
  testing::TempDir dir("walk");
  write_text(dir / "x.txt", "1");
  write_text(dir / "a" / "X.TXT", "2");
  write_text(dir / "a" / "deep" / "x.txt", "3");
  write_text(dir / "b" / "x.Txt", "4");
  write_text(dir / "b" / "other.txt", "5");
  fs::create_directories(dir / "c" / "x.txt");  // a folder of that name is not reported
  // Names match ignoring ASCII case, so X.TXT and x.Txt count and other.txt does not: 4 hits.
  const auto found = clients::find_files_named(dir.path(), "x.txt");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], dir / "x.txt");  // the root's own entries come before any sub-folder
  // A stack finishes a's subtree before b (a queue would put b/x.Txt between a and a/deep).
  const auto pos = [&](const fs::path& p) { return std::find(found.begin(), found.end(), p) - found.begin(); };
  EXPECT_EQ(pos(dir / "a" / "deep" / "x.txt"), pos(dir / "a" / "X.TXT") + 1);
  EXPECT_NE(pos(dir / "b" / "x.Txt"), 4);
  // A missing root gives an empty list rather than an error.
  EXPECT_TRUE(clients::find_files_named(dir / "missing", "x.txt").empty());
}

TEST(ClientLaunchExecutable, PicksTheExpansionsProgram) {
  testing::TempDir dir("launch");
  // Cataclysm and WotLK accept Wow.exe only. Pandaria accepts either name, and its message lists
  // both.
  EXPECT_EQ(testing::error_of(clients::client_launch_executable(dir.path(), "cata")), "No se encontro Wow.exe en el cliente de Cataclysm.");
  EXPECT_EQ(testing::error_of(clients::client_launch_executable(dir.path(), "wotlk")), "No se encontro Wow.exe en el cliente de WotLK.");
  EXPECT_EQ(testing::error_of(clients::client_launch_executable(dir.path(), "pandaria")),
            "No se encontro Wow.exe ni Wow-64.exe en el cliente de Pandaria.");
  make_executable(dir.path(), "Wow-64.exe");
  // With only Wow-64.exe present, Cataclysm still fails, while Pandaria and the unknown id "otra"
  // take Wow-64.exe.
  EXPECT_FALSE(clients::client_launch_executable(dir.path(), "cata").has_value());
  EXPECT_EQ(*clients::client_launch_executable(dir.path(), "pandaria"), dir / "Wow-64.exe");
  EXPECT_EQ(*clients::client_launch_executable(dir.path(), "otra"), dir / "Wow-64.exe");
  make_executable(dir.path(), "Wow.exe");
  EXPECT_EQ(*clients::client_launch_executable(dir.path(), "wotlk"), dir / "Wow.exe");
}

TEST(SameClientDir, ComparesPathKeysAndNeverMatchesAnUnsetSetting) {
  EXPECT_FALSE(clients::same_client_dir(path_from_utf8("C:/Juegos/Cata"), std::nullopt));
  // Paths compare by their normalized key, so letter case, separator style and a trailing
  // separator do not matter.
  EXPECT_TRUE(clients::same_client_dir(path_from_utf8("C:/Juegos/Cata"), path_from_utf8("c:\\juegos\\cata\\")));
  EXPECT_FALSE(clients::same_client_dir(path_from_utf8("C:/Juegos/Cata"), path_from_utf8("C:/Juegos/Cata2")));
  // configured_dir trims spaces and tabs around the value and treats a blank value as unset.
  EXPECT_FALSE(clients::configured_dir("   ").has_value());
  EXPECT_EQ(*clients::configured_dir("  /x/y \t"), path_from_utf8("/x/y"));
}

TEST(ResolveClientDir, CataclysmCandidatesAndTheOtherExpansionsSettings) {
  ClientsFixture f;
  // With no settings and no client on disk, every flag is false and gamePath is null.
  EXPECT_EQ(install_state(f, "cata").dump(), R"({"installed":false,"gamePath":null,"complete":false,"managed":false})");

  // The launcher folder holds only the configured Pandaria client: Cataclysm passes it by and
  // finds its own client in the per-user folder.
  make_client(f.launcher_dir() / "Pandaria", "pandaria");
  f.set(&LauncherConfig::gamePathPandaria, f.launcher_dir() / "Pandaria");
  const fs::path per_user = f.root / "local" / "Ironvale Launcher" / "Cataclysm";
  make_client(per_user, "cata");
  auto config = f.app->config.load_config();
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "cata"), per_user);
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "pandaria"), f.launcher_dir() / "Pandaria");
  // WotLK has no setting here, so it resolves to nothing even though clients exist on disk.
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "wotlk"), std::nullopt);

  // A gamePath without an executable of its own resolves to the sub-folder holding one.
  make_client(f.root / "juegos" / "Cataclysm", "cata");
  // gamePath names the parent folder. The walk below it finds juegos/Cataclysm, which
  // install_state then reports.
  f.set(&LauncherConfig::gamePath, f.root / "juegos");
  const Json state = install_state(f, "cata");
  EXPECT_EQ(state["gamePath"], path_to_utf8(f.root / "juegos" / "Cataclysm"));
  EXPECT_EQ(state["installed"], true);
  EXPECT_EQ(state["complete"], true);
  EXPECT_EQ(state["managed"], true);  // below the configured gamePath

  // Pandaria and WotLK set to one folder: neither resolves.
  make_client(f.root / "shared", "wotlk");
  f.set(&LauncherConfig::gamePathPandaria, f.root / "shared");
  f.set(&LauncherConfig::gamePathWotlk, f.root / "shared");
  config = f.app->config.load_config();
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "pandaria"), std::nullopt);
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "wotlk"), std::nullopt);
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "classic"), std::nullopt);  // as wotlk

  // A WotLK setting naming the Cataclysm client does not make it WotLK's.
  f.set(&LauncherConfig::gamePathPandaria, f.root / "nada");
  f.set(&LauncherConfig::gamePath, f.root / "juegos" / "Cataclysm");
  f.set(&LauncherConfig::gamePathWotlk, f.root / "juegos");
  config = f.app->config.load_config();
  // Here the WotLK setting is juegos, whose sub-folder is the configured Cataclysm client, so
  // WotLK stays unresolved.
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "wotlk"), std::nullopt);
  f.set(&LauncherConfig::gamePathWotlk, f.root / "shared");
  config = f.app->config.load_config();
  // With Pandaria moved off shared, the WotLK setting resolves again, and classic follows it.
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "wotlk"), f.root / "shared");
  EXPECT_EQ(clients::resolve_client_dir(f.app->context, config, "classic"), f.root / "shared");
}

TEST(ResolveClientDir, CataclysmCandidatesAreTakenInOrderWithoutCaseDuplicates) {
  ClientsFixture f;
  f.set(&LauncherConfig::gamePath, f.root / "g");
  f.set(&LauncherConfig::downloadPath, f.root / "d");
  // Expected order: gamePath, downloadPath, the launcher folder, root/fixed, then the per-user
  // launcher folder.
  auto candidates = clients::cata_candidate_dirs(f.app->context, f.app->config.load_config());
  const std::vector<fs::path> expected = {f.root / "g", f.root / "d", f.launcher_dir(), f.root / "fixed",
                                          f.root / "local" / "Ironvale Launcher"};
  EXPECT_EQ(candidates, expected);
  // downloadPath becomes the lower-cased spelling of root/G.
  f.set(&LauncherConfig::downloadPath, path_from_utf8(ascii_lower(path_to_utf8(f.root / "G"))));
  candidates = clients::cata_candidate_dirs(f.app->context, f.app->config.load_config());
  // Only when the root is already lower case does that spelling equal gamePath's folder. One of
  // the five candidates is then dropped, leaving 4. On other roots the check is skipped.
  if (ascii_lower(path_to_utf8(f.root / "g")) == path_to_utf8(f.root / "g")) {
    EXPECT_EQ(candidates.size(), 4u);
  }
}

TEST(UnfinishedDownload, PartFilesWithoutTheirFinishedSibling) {
  // Each case builds a tree in a fresh folder and states whether scan_unfinished_download must
  // report it.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> build;
    bool unfinished;
  };
  // A .part file counts as unfinished unless a non-empty regular file sits beside it under the
  // name without ".part". The suffix is matched with its case, and folders never count either way.
  const std::vector<Case> cases = {
      {"part alone", [](const fs::path& d) { write_text(d / "Data" / "common.mpq.part", "x"); }, true},
      {"leftover next to its file",
       [](const fs::path& d) {
         write_text(d / "Data" / "common.mpq.part", "x");
         write_text(d / "Data" / "common.mpq", "full");
       },
       false},
      {"empty sibling",
       [](const fs::path& d) {
         write_text(d / "Data" / "common.mpq.part", "x");
         write_text(d / "Data" / "common.mpq", "");
       },
       true},
      {"sibling is a folder",
       [](const fs::path& d) {
         write_text(d / "a" / "b" / "c.mpq.part", "x");
         fs::create_directories(d / "a" / "b" / "c.mpq");
       },
       true},
      {"upper-case suffix is not a part file", [](const fs::path& d) { write_text(d / "x.mpq.PART", "x"); }, false},
      {"a folder named .part is not a part file", [](const fs::path& d) { fs::create_directories(d / "x.part"); }, false},
      {"nothing but files", [](const fs::path& d) { write_text(d / "Data" / "a.mpq", "x"); }, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir("part");
    c.build(dir.path());
    // The case name is printed on failure so the table entries can be told apart.
    EXPECT_EQ(clients::scan_unfinished_download(dir.path()), c.unfinished) << c.name;
  }
}

TEST(UnfinishedDownload, ALinkIsNeverAFinishedFile) {
  testing::TempDir dir("partlink");
  write_text(dir / "real.mpq", "full");
  write_text(dir / "Data" / "common.mpq.part", "x");
  if (!testing::make_file_link(dir / "real.mpq", dir / "Data" / "common.mpq"))
    GTEST_SKIP() << "this system makes no file links here";
  EXPECT_TRUE(clients::scan_unfinished_download(dir.path()));
  // Sixteen names are reported for this folder. The link at Data/common.mpq counts neither as a
  // finished sibling nor as a present file.
  EXPECT_EQ(clients::missing_client_files(dir.path(), "cata").size(), 16u);
}

TEST(UnfinishedDownload, AnswersAreReusedForTenSecondsUntilForgotten) {
  testing::TempDir dir("cache");
  clients::UnfinishedDownloadCache cache;
  // The first call scans and caches false for this folder's key.
  EXPECT_FALSE(clients::has_unfinished_download(cache, dir.path()));
  write_text(dir / "Wow.exe.part", "x");
  EXPECT_FALSE(clients::has_unfinished_download(cache, dir.path()));  // the cached answer
  // The same folder spelled with a trailing separator shares the entry.
  EXPECT_FALSE(clients::has_unfinished_download(cache, path_from_utf8(path_to_utf8(dir.path()) + "/")));
  // Forgetting drops the entry, so the next call rescans and finds the .part file.
  clients::forget_unfinished_download(cache, dir.path());
  EXPECT_TRUE(clients::has_unfinished_download(cache, dir.path()));

  // An answer older than ten seconds is scanned again.
  const auto key = settings::normalize_path_key(dir.path());
  // An entry stamped 11 seconds ago is past the window, so the folder is rescanned and the .part
  // file gives true.
  cache.store(key, clients::UnfinishedDownloadCache::Clock::now() - std::chrono::seconds(11), false);
  EXPECT_TRUE(clients::has_unfinished_download(cache, dir.path()));
  // An entry stamped 9 seconds ago still stands, so its stored false wins over the .part file on
  // disk.
  cache.store(key, clients::UnfinishedDownloadCache::Clock::now() - std::chrono::seconds(9), false);
  EXPECT_FALSE(clients::has_unfinished_download(cache, dir.path()));
}

TEST(InstallState, AnUnfinishedClientIsNotInstalledAndTheRepairStateListsItsGaps) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "WotLK";
  make_client(client, "wotlk");
  f.set(&LauncherConfig::gamePathWotlk, client);
  fs::remove(client / "Data" / "common.mpq");
  write_text(client / "Data" / "common.mpq.part", "half");

  // The folder still resolves, so gamePath is set, but installed and complete are false.
  EXPECT_EQ(install_state(f, "wotlk").dump(),
            R"({"installed":false,"gamePath":)" + Json(path_to_utf8(client)).dump() + R"(,"complete":false,"managed":true})");
  const Json repair = repair_state(f, "wotlk");
  EXPECT_EQ(repair["installed"], false);
  EXPECT_EQ(repair["repairRequired"], true);
  // Missing files are given relative to the client with forward slashes.
  EXPECT_EQ(repair["missingFiles"], Json::array({"Data/common.mpq"}));

  // Within ten seconds the cached answer stands even though the download finished.
  write_text(client / "Data" / "common.mpq", "full");
  EXPECT_EQ(install_state(f, "wotlk")["installed"], false);
  EXPECT_EQ(repair_state(f, "wotlk")["missingFiles"], Json::array());  // files are checked afresh
  // Clears the App's own cache entry, so the next install_state scans again and finds the client
  // complete.
  clients::forget_unfinished_download(f.app->unfinished, client);
  EXPECT_EQ(install_state(f, "wotlk")["complete"], true);
}

TEST(MissingClientFiles, ListOrderAndExecutableSizes) {
  testing::TempDir dir("missing");
  make_client(dir.path(), "cata");
  EXPECT_TRUE(clients::missing_client_files(dir.path(), "cata").empty());
  fs::resize_file(dir / "Wow.exe", 10474063);  // one byte short
  fs::remove(dir / "WoW.tfil");
  fs::remove(dir / "ijl15.dll");
  fs::create_directories(dir / "ijl15.dll");  // a folder is not a file
  // A Wow.exe of the wrong size is listed by name, like a missing file.
  EXPECT_EQ(clients::missing_client_files(dir.path(), "cata"), (std::vector<std::string>{"ijl15.dll", "WoW.tfil", "Wow.exe"}));
  // Other ids use the Cataclysm list without the size rule.
  EXPECT_EQ(clients::missing_client_files(dir.path(), "otra"), (std::vector<std::string>{"ijl15.dll", "WoW.tfil"}));

  testing::TempDir wotlk("missing-wotlk");
  make_client(wotlk.path(), "wotlk");
  fs::remove(wotlk / "Wow.exe");
  make_executable(wotlk.path(), "Wow-64.exe");
  // Without Wow.exe, WotLK lists that name twice even though Wow-64.exe is present; the test pins
  // both entries.
  EXPECT_EQ(clients::missing_client_files(wotlk.path(), "wotlk"), (std::vector<std::string>{"Wow.exe", "Wow.exe"}));

  testing::TempDir pandaria("missing-pandaria");
  make_client(pandaria.path(), "pandaria");
  fs::resize_file(pandaria / "Wow.exe", 5);  // no size rule
  EXPECT_TRUE(clients::missing_client_files(pandaria.path(), "pandaria").empty());
}

TEST(InstallState, WotlkFoundThroughWow64NeedsRepair) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "WotLK";
  make_client(client, "wotlk");
  fs::remove(client / "Wow.exe");
  make_executable(client, "Wow-64.exe");
  f.set(&LauncherConfig::gamePathWotlk, client);
  // WotLK resolves through Wow-64.exe, so gamePath is set. Yet Wow.exe heads missingFiles, and the
  // client is not complete.
  const Json repair = repair_state(f, "wotlk");
  EXPECT_EQ(repair["gamePath"], path_to_utf8(client));
  EXPECT_EQ(repair["repairRequired"], true);
  EXPECT_EQ(repair["missingFiles"][0], "Wow.exe");
  EXPECT_EQ(install_state(f, "wotlk")["complete"], false);
}

TEST(InstallState, AClientOutsideTheRootsIsNotManaged) {
  ClientsFixture f;
  make_client(f.root / "otros" / "Cata", "cata");
  f.set(&LauncherConfig::downloadPath, f.root / "otros" / "Cata");  // downloadPath is not a root
  const Json state = install_state(f, "cata");
  EXPECT_EQ(state["installed"], true);
  EXPECT_EQ(state["managed"], false);
  // A call without the game key is refused by the bridge with this message.
  EXPECT_EQ(testing::error_of(f.app->bridge.call_and_wait("get_client_install_state", Json::object())),
            "command get_client_install_state missing required key game");
}

}  // namespace
}  // namespace ironvale
