/*
 * Drives the two optional-package bridge commands end to end against a temporary launcher folder.
 * get_optional_package_state reports whether a client holds a package's marker or detection paths.
 * prepare_optional_package_install picks the client folder for a package and deletes its cleanup
 * list. Each test builds fake clients inside a ClientsFixture with make_client and write_text,
 * calls a command through the two helpers, and checks both the JSON or error it answers and what
 * is left on disk. The shared kUnsafe list is fed to both commands, so they must refuse the same
 * relative-path tricks with the same message.
 */
#include <gtest/gtest.h>

#include "clients/operations.h"
#include "common/text.h"
#include "fixtures.h"
#include "platform/files.h"

namespace ironvale {
namespace {

using settings::LauncherConfig;
using testing::ClientsFixture;
using testing::make_client;
using testing::write_text;

// Builds the argument object for the state command. A discarded Json marker leaves installMarker
// out entirely, while a null Json is still sent as an explicit null, so the tests can exercise
// both an absent key and a null value.
Result<Json> package_state(ClientsFixture& f, const std::string& game, const Json& detection, const Json& marker) {
  Json args = {{"game", game}, {"detectionPaths", detection}};
  if (!marker.is_discarded()) args["installMarker"] = marker;
  return f.app->bridge.call_and_wait("get_optional_package_state", args);
}

// Sends targetDir and cleanupPaths exactly as given. Passing nullptr for target sends JSON null,
// which the tests use when the command should find the client on its own.
Result<Json> prepare(ClientsFixture& f, const std::string& game, const Json& target, const Json& cleanup) {
  return f.app->bridge.call_and_wait("prepare_optional_package_install",
                                     {{"game", game}, {"targetDir", target}, {"cleanupPaths", cleanup}});
}

// "" and "." name the client folder itself: a cleanup list holding one would empty the client.
const std::vector<std::string> kUnsafe = {"",        ".",           "..",     "../x",   "a/../../b", "a\\..\\..\\b",
                                          "./a",     "/etc/x",      "\\Windows\\x", "C:x",    "C:\\x",     "\\\\server\\share",
                                          ".. ",     "a/.. /b",     "...",    "X. ",    "Data.",     "a\nb"};

// Pins the key order of to_json, since later tests compare whole dump() strings and would fail if
// the members came out in another order.
TEST(OptionalPackageState, MembersComeInTheirFixedOrder) {
  clients::OptionalPackageState state{true, fs::path("c"), {"a"}};
  std::vector<std::string> keys;
  const Json json = clients::to_json(state);
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"installed", "gamePath", "matchedPaths"}));
}

TEST(OptionalPackageState, MatchesMarkerAndDetectionPathsSortedOnce) {
  ClientsFixture f;
  // No client: nothing is examined, not even an unsafe path.
  EXPECT_EQ(package_state(f, "cata", Json::array({"../x"}), "../m")->dump(),
            R"({"installed":false,"gamePath":null,"matchedPaths":[]})");

  // From here a client exists under the launcher folder, so the command resolves it and examines
  // the listed paths.
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  // b is written before a, so that a sorted answer further down cannot simply be the order of
  // creation.
  write_text(client / "Interface" / "AddOns" / "b" / "b.toc", "x");
  write_text(client / "Interface" / "AddOns" / "a" / "a.toc", "x");
  write_text(client / "ironvale-hd.marker", "x");

  // The marker alone is enough: Data/hd.MPQ does not exist, yet installed is true and matchedPaths
  // holds only the marker.
  auto only_marker = package_state(f, "cata", Json::array({"Data/hd.MPQ"}), "ironvale-hd.marker");
  ASSERT_TRUE(only_marker.has_value()) << only_marker.error();
  // gamePath is built through Json(...).dump() so that backslashes and non-ASCII characters in the
  // temporary path are escaped the same way as in the command's output.
  EXPECT_EQ(only_marker->dump(), R"({"installed":true,"gamePath":)" + Json(path_to_utf8(client)).dump() +
                                     R"(,"matchedPaths":["ironvale-hd.marker"]})");

  // b is listed twice and nada does not exist: the answer holds b once, drops nada, and sorts the
  // rest, giving a then b.
  auto sorted = package_state(f, "cata",
                              Json::array({"Interface/AddOns/b", "Interface/AddOns/a", "Interface/AddOns/b", "nada"}),
                              Json(nullptr));
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->at("matchedPaths"), Json::array({"Interface/AddOns/a", "Interface/AddOns/b"}));
  // With the marker key omitted and only a missing detection path, nothing matches, so installed
  // is false.
  auto absent_marker = package_state(f, "cata", Json::array({"nada"}), Json::value_t::discarded);
  ASSERT_TRUE(absent_marker.has_value());
  EXPECT_EQ(absent_marker->at("installed"), false);

  // Each unsafe entry is refused whether it sits behind a valid detection path or is the marker
  // itself, and the message echoes the raw entry unchanged.
  for (const auto& bad : kUnsafe) {
    EXPECT_EQ(testing::error_of(package_state(f, "cata", Json::array({"Interface", bad}), Json(nullptr))),
              "Ruta insegura en manifest: " + bad);
    EXPECT_EQ(testing::error_of(package_state(f, "cata", Json::array(), bad)), "Ruta insegura en manifest: " + bad);
  }
}

TEST(PrepareOptionalPackage, ChoosesTheClientAndDeletesCleanupPathsInOrder) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "Interface" / "AddOns" / "X" / "config.lua", "x");
  write_text(client / "Interface" / "AddOns" / "X" / "X.toc", "x");
  write_text(client / "Interface" / "AddOns" / "Keep" / "Keep.toc", "x");
  write_text(client / "Data" / "patch-z.MPQ", "x");
  // A read-only file in the cleanup list must still be deleted. set_readonly_attribute answers a
  // value that is false on success, which is what the ASSERT_FALSE relies on.
  ASSERT_FALSE(platform::set_readonly_attribute(client / "Data" / "patch-z.MPQ", true));

  // A target folder without a client falls back to the resolved client.
  fs::create_directories(f.root / "vacia");
  // The list deletes a file and then its parent folder, names a missing path, and repeats the
  // folder. All of this succeeds, so an entry that was already removed by an earlier one, or was
  // never present, is not an error.
  auto dir = prepare(f, "cata", path_to_utf8(f.root / "vacia"),
                     Json::array({"Interface/AddOns/X/config.lua", "Interface/AddOns/X", "no/existe", "Data/patch-z.MPQ",
                                  "Interface/AddOns/X"}));
  ASSERT_TRUE(dir.has_value()) << dir.error();
  // The answer is the chosen client folder as a UTF-8 string, not the vacia folder that was asked
  // for.
  EXPECT_EQ(*dir, path_to_utf8(client));
  EXPECT_FALSE(fs::exists(client / "Interface" / "AddOns" / "X"));
  EXPECT_FALSE(fs::exists(client / "Data" / "patch-z.MPQ"));
  // Keep survives, showing that deletion stays within the listed entries and leaves their siblings
  // alone.
  EXPECT_TRUE(fs::exists(client / "Interface" / "AddOns" / "Keep" / "Keep.toc"));
  // No write-probe file named .ironvale-write-test.tmp may remain in the client afterwards.
  EXPECT_FALSE(fs::exists(client / ".ironvale-write-test.tmp"));

  // A target folder holding a client wins over the resolved one (trimmed first).
  make_client(f.launcher_dir() / "Otro" / "Cata", "cata");
  // Surrounding spaces are trimmed, and the client is found one level down in Otro/Cata rather
  // than in Otro itself.
  dir = prepare(f, "cata", "  " + path_to_utf8(f.launcher_dir() / "Otro") + " ", Json::array());
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(*dir, path_to_utf8(f.launcher_dir() / "Otro" / "Cata"));
}

TEST(PrepareOptionalPackage, UnsafeCleanupPathsFailBeforeAnythingIsDeleted) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "a.txt", "x");
  for (const auto& bad : kUnsafe) {
    // a.txt is valid and listed first, so its survival proves that every entry is checked before
    // any is deleted.
    EXPECT_EQ(testing::error_of(prepare(f, "cata", nullptr, Json::array({"a.txt", bad}))), "Ruta insegura en manifest: " + bad);
    EXPECT_TRUE(fs::exists(client / "a.txt")) << bad;
  }
}

TEST(PrepareOptionalPackage, RefusesAnotherExpansionsClientAndClientsOutsideTheLauncher) {
  {
    ClientsFixture f;
    // An empty fixture has no client anywhere, so even an empty cleanup list is refused.
    EXPECT_EQ(testing::error_of(prepare(f, "cata", nullptr, Json::array())),
              "No se encontro un cliente valido con Wow.exe, Wow-64.exe o Wow64.exe para aplicar este paquete.");
  }
  {
    // The Pandaria settings name a folder whose only client is the Cataclysm one.
    ClientsFixture f;
    const fs::path cata = f.root / "juegos" / "Cataclysm";
    make_client(cata, "cata");
    // The cata client is set as gamePath and its parent juegos as the Pandaria path, so searching
    // that folder for a Pandaria client finds only the cata one.
    f.set(&LauncherConfig::gamePath, cata);
    f.set(&LauncherConfig::gamePathPandaria, f.root / "juegos");
    auto r = prepare(f, "pandaria", path_to_utf8(f.root / "juegos"), Json::array());
    // The error names the client folder that was found, not the juegos folder passed as the
    // target.
    EXPECT_EQ(testing::error_of(r), "La carpeta " + path_to_utf8(cata) +
                             " corresponde al otro juego. El paquete de Pandaria debe instalarse en su propio cliente.");
    // A WotLK package aimed at the Cataclysm client names WotLK.
    r = prepare(f, "wotlk", path_to_utf8(cata), Json::array());
    EXPECT_EQ(testing::error_of(r), "La carpeta " + path_to_utf8(cata) +
                             " corresponde al otro juego. El paquete de WotLK debe instalarse en su propio cliente.");
  }
  {
    ClientsFixture f;
    const fs::path client = f.root / "otros" / "Cata";
    make_client(client, "cata");
    write_text(client / "a.txt", "x");
    // downloadPath makes this client resolvable although it lies outside launcher_dir, which the
    // command must refuse.
    f.set(&LauncherConfig::downloadPath, client);
    EXPECT_EQ(testing::error_of(prepare(f, "cata", nullptr, Json::array({"a.txt"}))),
              "El cliente " + path_to_utf8(client) +
                  " esta fuera del launcher: los paquetes solo se aplican a clientes dentro de la carpeta del launcher.");
    // The refusal comes before any cleanup, so a.txt is still there.
    EXPECT_TRUE(fs::exists(client / "a.txt"));
  }
}

TEST(PrepareOptionalPackage, LinksAreRemovedAsLinksAndNeverGoneThrough) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(f.root / "outside" / "keep.txt", "keep");
  fs::create_directories(client / "Interface" / "AddOns");
  // make_dir_link returns false where folder links cannot be made, and the test is then skipped
  // rather than failed.
  if (!testing::make_dir_link(f.root / "outside", client / "Interface" / "AddOns" / "Linked"))
    GTEST_SKIP() << "this system makes no folder links here";

  // Through the link: refused, nothing touched.
  EXPECT_EQ(testing::error_of(prepare(f, "cata", nullptr, Json::array({"Interface/AddOns/Linked/keep.txt"}))),
            "Ruta insegura en manifest: Interface/AddOns/Linked/keep.txt");
  EXPECT_TRUE(fs::exists(f.root / "outside" / "keep.txt"));

  // The result of naming the link itself is not asserted. Whatever it is, keep.txt behind the link
  // must be intact, and if the command succeeded the link entry itself must be gone.
  auto dir = prepare(f, "cata", nullptr, Json::array({"Interface/AddOns/Linked"}));
  EXPECT_EQ(testing::read_text(f.root / "outside" / "keep.txt"), "keep");
  if (dir.has_value()) {
    EXPECT_FALSE(platform::is_link_or_junction(client / "Interface" / "AddOns" / "Linked"));
    EXPECT_FALSE(fs::exists(client / "Interface" / "AddOns" / "Linked"));
  }
}

}  // namespace
}  // namespace ironvale

namespace ironvale {
namespace {

// Each target shape gets the same message a download target would get, and the cleanup folder X
// survives every case, so the target is validated before anything is deleted.
TEST(PrepareOptionalPackage, ARelativeOrUnsafeTargetFolderIsRefusedLikeADownloadTarget) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "Interface" / "AddOns" / "X" / "x.lua", "x");
  const struct {
    std::string target;
    std::string error;
  } cases[] = {
      {"Cataclysm", "La ruta debe ser absoluta."},
      {"./Cataclysm", "La ruta debe ser absoluta."},
      {path_to_utf8(f.launcher_dir() / ".." / "app" / "Cataclysm"), "La ruta no puede contener '..'."},
      {path_to_utf8(client) + "\nX", "La ruta no puede contener caracteres de control."},
  };
  for (const auto& c : cases) {
    const auto result = prepare(f, "cata", c.target, Json::array({"Interface/AddOns/X"}));
    EXPECT_EQ(testing::error_of(result), c.error) << c.target;
    EXPECT_TRUE(fs::exists(client / "Interface" / "AddOns" / "X" / "x.lua")) << c.target;
  }
}

TEST(PrepareOptionalPackage, AReadOnlyFolderInTheCleanupListIsEmptiedAndDeleted) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "Interface" / "AddOns" / "RO" / "a.lua", "x");
  write_text(client / "Interface" / "AddOns" / "RO" / "Sub" / "b.lua", "x");
  // Read-only is set on the file, its folder and the top folder, so deletion has to cope with the
  // attribute at every level.
  ASSERT_FALSE(platform::set_readonly_attribute(client / "Interface" / "AddOns" / "RO" / "Sub" / "b.lua", true));
  ASSERT_FALSE(platform::set_readonly_attribute(client / "Interface" / "AddOns" / "RO" / "Sub", true));
  ASSERT_FALSE(platform::set_readonly_attribute(client / "Interface" / "AddOns" / "RO", true));
  const auto result = prepare(f, "cata", nullptr, Json::array({"Interface/AddOns/RO"}));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(fs::exists(client / "Interface" / "AddOns" / "RO"));
}

}  // namespace
}  // namespace ironvale
