/*
 * Runs the uninstall_game_client bridge command against fake clients in a temporary launcher
 * folder and checks what stays on disk. A successful uninstall empties the resolved client folder
 * but keeps the folder itself. It also keeps files whose names look like uninstallers, the
 * launcher's own executable and folder, and other clients nested inside. Refusals come before
 * anything is deleted, while a deletion that fails answers an error naming the file or folder.
 * is_uninstaller_name is tested on its own, since it decides which names are spared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "clients/detection.h"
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

Result<Json> uninstall(ClientsFixture& f, const std::string& game) {
  return f.app->bridge.call_and_wait("uninstall_game_client", {{"game", game}});
}

TEST(UninstallerNames, SparedByName) {
  struct Case {
    std::string name;
    bool spared;
  };
  // The cases fit a case-insensitive search for unins anywhere in the name: every spared name
  // contains it in some case, while unin and units do not.
  for (const auto& c : std::vector<Case>{{"unins000.exe", true},
                                         {"unins000.dat", true},
                                         {"UNINS", true},
                                         {"Uninstall.exe", true},
                                         {"MyUNINSTALLER.lnk", true},
                                         {"unin", false},
                                         {"units.exe", false},
                                         {"Wow.exe", false}})
    EXPECT_EQ(clients::is_uninstaller_name(c.name), c.spared) << c.name;
}

TEST(Uninstall, EmptiesTheClientButSparesUninstallersAndTheFolder) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  for (const auto* name : {"unins000.exe", "unins000.dat", "Uninstall.exe"}) write_text(client / name, "u");
  write_text(client / "WTF" / "Config.wtf", "SET x 1");
  write_text(client / "Data" / "common.mpq.part", "half");
  write_text(client / "readonly.txt", "r");
  // Read-only files must still be deleted, one at the top of the client and one inside a folder.
  ASSERT_FALSE(platform::set_readonly_attribute(client / "readonly.txt", true));
  ASSERT_FALSE(platform::set_readonly_attribute(client / "WTF" / "Config.wtf", true));
  // An earlier state is cached; the uninstall forgets it.
  ASSERT_EQ(f.app->bridge.call_and_wait("get_client_install_state", {{"game", "cata"}})->at("installed"), false);

  // The answer is the new install state: with no client left, installed is false and gamePath is
  // null.
  const auto result = uninstall(f, "cata");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->dump(), R"({"installed":false,"gamePath":null,"complete":false,"managed":false})");
  // The folder itself stays and holds only the three uninstaller files. The expected list is in
  // byte order, where upper-case U sorts before lower-case u.
  EXPECT_TRUE(fs::is_directory(client));
  EXPECT_EQ(names_in(client), (std::vector<std::string>{"Uninstall.exe", "unins000.dat", "unins000.exe"}));
}

TEST(Uninstall, AnswersTheNewStateWhenAnotherClientRemains) {
  ClientsFixture f;
  make_client(f.launcher_dir() / "Cataclysm", "cata");
  // After the launcher client is emptied, the state is worked out again and finds the second cata
  // client under fixed, so it is reported as installed.
  make_client(f.root / "fixed" / "Cataclysm", "cata");
  const auto result = uninstall(f, "cata");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->at("gamePath"), path_to_utf8(f.root / "fixed" / "Cataclysm"));
  EXPECT_EQ(result->at("installed"), true);
}

TEST(Uninstall, RefusalsLeaveEverythingInPlace) {
  {
    ClientsFixture f;
    // With no client at all, cata and pandaria both get the same not-found message.
    EXPECT_EQ(testing::error_of(uninstall(f, "cata")),
              "No se encontro Wow.exe, Wow-64.exe ni Wow64.exe para desinstalar el cliente.");
    EXPECT_EQ(testing::error_of(uninstall(f, "pandaria")),
              "No se encontro Wow.exe, Wow-64.exe ni Wow64.exe para desinstalar el cliente.");
  }
  {
    // Client files lying in the launcher folder itself.
    ClientsFixture f;
    // The client lies in launcher_dir itself, so emptying it would remove the launcher; the
    // command refuses and Wow.exe remains.
    make_client(f.launcher_dir(), "cata");
    EXPECT_EQ(testing::error_of(uninstall(f, "cata")), "La carpeta del cliente coincide con la del launcher. No se puede desinstalar.");
    EXPECT_TRUE(fs::exists(f.launcher_dir() / "Wow.exe"));
  }
  {
    // Found through downloadPath, outside every launcher root.
    ClientsFixture f;
    const fs::path client = f.root / "otros" / "Cata";
    make_client(client, "cata");
    f.set(&LauncherConfig::downloadPath, client);
    EXPECT_EQ(testing::error_of(uninstall(f, "cata")), "El cliente " + path_to_utf8(client) +
                                                " esta fuera de la carpeta del launcher: solo se desinstalan los clientes "
                                                "gestionados.");
    EXPECT_TRUE(fs::exists(client / "Wow.exe"));
  }
  {
    // Without its own program's path the launcher cannot tell what to spare.
    ClientsFixture f;
    make_client(f.launcher_dir() / "Cataclysm", "cata");
    // context.executable holds a failed result; its message is answered as is and the client keeps
    // its files.
    f.app->context.executable = fail("ruta del programa desconocida");
    EXPECT_EQ(testing::error_of(uninstall(f, "cata")), "ruta del programa desconocida");
    EXPECT_TRUE(fs::exists(f.launcher_dir() / "Cataclysm" / "Wow.exe"));
  }
}

TEST(Uninstall, TheRunningExecutableStaysWhateverItsSpelling) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  // The launcher's program, reached in the client folder through a second name.
  write_text(*f.app->context.executable, "launcher");
  std::error_code ec;
  // Where hard links are not supported, the test is skipped rather than failed.
  fs::create_hard_link(*f.app->context.executable, client / "ironvale-launcher.exe", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  ASSERT_TRUE(uninstall(f, "cata").has_value());
  // Only the linked name is left; every file make_client wrote is gone.
  EXPECT_EQ(names_in(client), (std::vector<std::string>{"ironvale-launcher.exe"}));
}

TEST(Uninstall, ALinkToAFolderOutsideIsRemovedAsALink) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(f.root / "outside" / "keep.txt", "keep");
  if (!testing::make_dir_link(f.root / "outside", client / "Interface"))
    GTEST_SKIP() << "this system makes no folder links here";
  // A second link sits one level deeper, inside Data, so links below the top level are handled the
  // same way.
  if (!testing::make_dir_link(f.root / "outside", client / "Data" / "deep-link")) GTEST_SKIP();
  const auto result = uninstall(f, "cata");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(names_in(client).empty());
  // Both links are gone and the shared outside folder kept its file, so neither link was followed.
  EXPECT_EQ(testing::read_text(f.root / "outside" / "keep.txt"), "keep");
}

TEST(Uninstall, AFileInUseStopsTheUninstallAndALaterCallFinishes) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "Logs" / "x.log", "x");
  // hold_exclusively keeps Wow.exe open so it cannot be deleted; an empty holder means this system
  // would allow the deletion anyway.
  auto held = testing::hold_exclusively(client / "Wow.exe");
  if (!held) GTEST_SKIP() << "an open file does not stop its deletion on this system";
  const auto first = uninstall(f, "cata");
  ASSERT_FALSE(first.has_value());
  // Only the prefix with the failing file's path is compared, since the system's text after it
  // varies.
  const std::string prefix = "No se pudo borrar archivo " + path_to_utf8(client / "Wow.exe") + ": ";
  EXPECT_EQ(first.error().substr(0, prefix.size()), prefix);
  EXPECT_GT(first.error().size(), prefix.size());  // the system's reason follows
  EXPECT_TRUE(fs::exists(client / "Wow.exe"));
  held.reset();  // the game ends
  // Once the file is released, a second call removes everything that remained, Logs included.
  const auto second = uninstall(f, "cata");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(names_in(client).empty());
}

TEST(Uninstall, AFolderThatCannotBeDeletedNamesTheFolder) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "Cache" / "held.wdb", "x");
  auto held = testing::hold_exclusively(client / "Cache" / "held.wdb");
  if (!held) GTEST_SKIP() << "an open file does not stop its deletion on this system";
  const auto result = uninstall(f, "cata");
  ASSERT_FALSE(result.has_value());
  // A held file inside Cache makes the folder's deletion fail, and the error names Cache rather
  // than the file.
  const std::string prefix = "No se pudo borrar carpeta " + path_to_utf8(client / "Cache") + ": ";
  EXPECT_EQ(result.error().substr(0, prefix.size()), prefix);
}

TEST(Uninstall, AnotherClientInsideTheFolderIsSparedAndNamed) {
  ClientsFixture f;
  const fs::path juegos = f.launcher_dir() / "Juegos";
  make_client(juegos, "cata");
  make_client(juegos / "WotLK", "wotlk");
  make_client(juegos / "Otros" / "MoP", "pandaria");
  write_text(juegos / "Otros" / "notas.txt", "x");
  // Juegos is itself the cata client while holding the wotlk and pandaria clients, each set as its
  // own configured path.
  f.set(&LauncherConfig::gamePath, juegos);
  f.set(&LauncherConfig::gamePathWotlk, juegos / "WotLK");
  // Spelled differently from the folder the listing finds: letter case is no help here.
  f.set(&LauncherConfig::gamePathPandaria, juegos / "Otros" / "." / "MoP");
  // The uninstall fails, naming whichever nested client it reached first; that order is not fixed,
  // hence the either-or check.
  const auto result = uninstall(f, "cata");
  ASSERT_FALSE(result.has_value());
  const auto& error = result.error();
  EXPECT_TRUE(error == "No se pudo borrar carpeta " + path_to_utf8(juegos / "WotLK") + ": es la carpeta de otro cliente." ||
              error == "No se pudo borrar carpeta " + path_to_utf8(juegos / "Otros" / "MoP") +
                           ": es la carpeta de otro cliente.")
      << error;
  // missing_client_files answering empty shows that each spared client is still complete.
  EXPECT_TRUE(clients::missing_client_files(juegos / "WotLK", "wotlk").empty());
  EXPECT_TRUE(clients::missing_client_files(juegos / "Otros" / "MoP", "pandaria").empty());
  // Everything else went, including what lay beside the spared client deeper down.
  EXPECT_EQ(names_in(juegos), (std::vector<std::string>{"Otros", "WotLK"}));
  EXPECT_EQ(names_in(juegos / "Otros"), (std::vector<std::string>{"MoP"}));
}

TEST(Uninstall, TheLauncherFolderInsideTheClientIsSpared) {
  ClientsFixture f;
  const fs::path game = f.root / "game";
  make_client(game, "cata");
  const fs::path launcher = game / "Launcher";
  // The launcher executable is placed inside the game folder, under Launcher.
  f.app->context.executable = launcher / "ironvale-launcher.exe";
  write_text(launcher / "ironvale-launcher.exe", "launcher");
  write_text(launcher / "vulkan" / "d3d9.dll", "dxvk");
  f.set(&LauncherConfig::gamePath, game);
  const auto result = uninstall(f, "cata");
  ASSERT_FALSE(result.has_value());
  // Sparing the launcher folder still ends in an error naming it, but everything else in game is
  // deleted and the launcher's files keep their content.
  EXPECT_EQ(result.error(), "No se pudo borrar carpeta " + path_to_utf8(launcher) + ": es la carpeta del launcher.");
  EXPECT_EQ(names_in(game), (std::vector<std::string>{"Launcher"}));
  EXPECT_EQ(testing::read_text(launcher / "vulkan" / "d3d9.dll"), "dxvk");
  EXPECT_EQ(testing::read_text(launcher / "ironvale-launcher.exe"), "launcher");
}

TEST(Uninstall, TheLauncherFolderSpelledOtherwiseIsStillTheLauncherFolder) {
  struct Case {
    std::string name;
    std::function<std::optional<fs::path>(const fs::path& launcher, const fs::path& root)> spell;
  };
  // Two spellings of launcher_dir, one with a trailing . step and one through a folder link where
  // links can be made; both must be recognized as the launcher folder.
  const std::vector<Case> cases = {
      {"trailing dot step", [](const fs::path& l, const fs::path&) { return l / "."; }},
      {"link", [](const fs::path& l, const fs::path& root) -> std::optional<fs::path> {
         if (!testing::make_dir_link(l, root / "alias")) return std::nullopt;
         return root / "alias";
       }},
  };
  for (const auto& c : cases) {
    ClientsFixture f;
    make_client(f.launcher_dir(), "cata");
    const auto spelled = c.spell(f.launcher_dir(), f.root.path());
    if (!spelled) continue;  // no links on this system
    f.set(&LauncherConfig::gamePath, *spelled);
    EXPECT_EQ(testing::error_of(uninstall(f, "cata")),
              "La carpeta del cliente coincide con la del launcher. No se puede desinstalar.")
        << c.name;
    // The refusal comes before any deletion, so Wow.exe is still there.
    EXPECT_TRUE(fs::exists(f.launcher_dir() / "Wow.exe")) << c.name;
  }
}

TEST(Uninstall, AReadOnlyFolderIsEmptiedAndDeleted) {
  ClientsFixture f;
  const fs::path client = f.launcher_dir() / "Cataclysm";
  make_client(client, "cata");
  write_text(client / "Guardado" / "a.txt", "x");
  // Only the folder is read-only; the test passes only if such a folder is emptied and removed
  // like any other.
  ASSERT_FALSE(platform::set_readonly_attribute(client / "Guardado", true));
  const auto result = uninstall(f, "cata");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(names_in(client).empty());
}

}  // namespace
}  // namespace ironvale
