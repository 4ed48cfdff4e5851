/*
 * Drives the eight registered graphics commands through the fixture's bridge by name with JSON
 * arguments. Each test checks the returned value or exact error text, the files left in the client
 * folder, the saved config and the last diagnostic line. Every test builds a fresh
 * GraphicsFixture, so no state carries between tests. Clients made by managed_client sit under the
 * launcher folder, while external_client makes one under root/elsewhere/WoW. That choice decides
 * whether Config.wtf and the DXVK files are touched, and the settings flags are saved either way.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "graphics/graphics_fixture.h"
#include "ironvale/deployment.h"

namespace ironvale::graphics {
namespace {

using testing::GraphicsFixture;
using testing::read_text;
using testing::set_fake_vulkan_version;
using testing::vk_version;
using testing::write_text;

// Builds the two-field argument object that most commands take; the path is sent as UTF-8 text via
// path_to_utf8.
Json args(const std::string& game, const fs::path& path) { return {{"game", game}, {"gamePath", path_to_utf8(path)}}; }

// Only checks that each name is known to the bridge through has(); none of the commands is called
// here.
TEST(GraphicsCommands, AllEightAreRegistered) {
  GraphicsFixture world;
  for (const char* name : {"check_vulkan_support", "get_vulkan_config", "set_vulkan_config", "apply_vulkan_changes",
                           "reset_vulkan_and_config", "get_vulkan_binary_state", "apply_graphics_optimization",
                           "restore_graphics_config"})
    EXPECT_TRUE(world.bridge.has(name)) << name;
}

// Every case must be refused with its exact message: a missing folder, an empty path, a path with
// an embedded NUL, a folder lacking the client executable, and paths with a ".." step.
TEST(GraphicsCommands, FolderAndExecutableChecks) {
  GraphicsFixture world;
  const fs::path empty = world.launcher_dir() / "Empty";
  fs::create_directories(empty);
  // The NUL case relies on std::string("\0/x", 3) keeping all three bytes, so the path text really
  // contains a NUL after the folder name.
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"apply_graphics_optimization", args("cata", world.root / "nope"), "La carpeta del juego configurada no existe."},
      {"apply_graphics_optimization", {{"game", "cata"}, {"gamePath", ""}}, "La carpeta del juego configurada no existe."},
      {"apply_graphics_optimization", {{"game", "cata"}, {"gamePath", path_to_utf8(empty) + std::string("\0/x", 3)}},
       "La carpeta del juego configurada no existe."},
      {"restore_graphics_config", {{"game", "wotlk"}, {"gamePath", path_to_utf8(empty)}, {"realmlistHost", ""}},
       "No se encontro Wow.exe en el cliente de WotLK."},
      {"apply_vulkan_changes", args("pandaria", empty), "No se encontro Wow.exe ni Wow-64.exe en el cliente de Pandaria."},
      {"apply_vulkan_changes", args("cata", world.root / "nope"), "La carpeta del juego configurada no existe."},
      {"apply_graphics_optimization", args("cata", world.launcher_dir() / ".." / "elsewhere" / "WoW"),
       "La ruta no puede contener '..'."},
      {"restore_graphics_config",
       {{"game", "cata"}, {"gamePath", path_to_utf8(world.launcher_dir() / ".." / "elsewhere" / "WoW")}, {"realmlistHost", ""}},
       "La ruta no puede contener '..'."},
  };
  world.external_client();  // root/elsewhere/WoW: outside, though "<launcher>/.." starts with the launcher's text
  // The external client already exists when the calls run, so the ".." paths lead to a real folder
  // and are refused for the ".." step alone, not for being missing.
  for (const auto& c : cases) {
    const auto r = world.bridge.call_and_wait(c.command, c.args);
    // ASSERT stops at the first unexpected success, so error() is never read from a successful
    // result.
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), c.error) << c.command;
  }
  // A refused call must leave nothing behind: the cata flag stays unset and neither folder gains a
  // WTF directory.
  EXPECT_FALSE(world.config.load_config().graphicsOptimizedCata);
  EXPECT_FALSE(fs::exists(empty / "WTF"));
  EXPECT_FALSE(fs::exists(world.root / "elsewhere" / "WoW" / "WTF"));

  // The reset touches no client through a parent step, and still resets the settings.
  write_text(world.root / "elsewhere" / "WoW" / "d3d9.dll", "player's own");
  world.set_vulkan(true);
  ASSERT_TRUE(world.bridge.call_and_wait("reset_vulkan_and_config", args("cata", world.launcher_dir() / ".." / "elsewhere" / "WoW")));
  EXPECT_TRUE(fs::exists(world.root / "elsewhere" / "WoW" / "d3d9.dll"));
  EXPECT_FALSE(world.config.load_config().vulkanEnabled);
}

// Contrasts a managed client, whose Config.wtf is written, with an external one, whose file is
// left byte for byte even though the command succeeds and sets the flag. It then covers restore
// with a blank host, a host with a newline, and an external client.
TEST(GraphicsCommands, OptimizationOnAManagedAndAnExternalClient) {
  GraphicsFixture world;
  const fs::path managed = world.managed_client("Wotlk");
  ASSERT_TRUE(world.bridge.call_and_wait("apply_graphics_optimization", args("wotlk", managed)));
  // Uses find rather than equality, so only the presence of the realmName line is checked, not the
  // rest of the written file.
  EXPECT_NE(read_text(managed / "WTF" / "Config.wtf").find("SET realmName \"Calmora\"\n"), std::string::npos);
  EXPECT_TRUE(world.config.load_config().graphicsOptimizedWotlk);

  const fs::path external = world.external_client();
  write_text(external / "WTF" / "Config.wtf", "SET gxWindow \"0\"\r\n");
  ASSERT_TRUE(world.bridge.call_and_wait("apply_graphics_optimization", args("pandaria", external)));
  // Exact comparison, CRLF included, shows the external file was not rewritten or re-terminated.
  EXPECT_EQ(read_text(external / "WTF" / "Config.wtf"), "SET gxWindow \"0\"\r\n");
  EXPECT_TRUE(world.config.load_config().graphicsOptimizedPandaria);  // the flag is set all the same
  EXPECT_EQ(world.diagnostics.back(),
            "[graphics] Cliente externo no gestionado: Config.wtf no se toca (" + path_to_utf8(external) + ")");

  // A host of two spaces counts as none, so the restored file uses deployment::realmlist_host, as
  // the expected text below shows.
  ASSERT_TRUE(world.bridge.call_and_wait("restore_graphics_config",
                                         {{"game", "wotlk"}, {"gamePath", path_to_utf8(managed)}, {"realmlistHost", "  "}}));
  EXPECT_EQ(read_text(managed / "WTF" / "Config.wtf"),
            "SET realmlist \"" + std::string(deployment::realmlist_host) + "\"\nSET locale \"esES\"\n");
  EXPECT_EQ(world.diagnostics.back(), "[graphics] Config.wtf restaurado a la version limpia (toggle desactivado).");
  EXPECT_TRUE(world.config.load_config().graphicsOptimizedWotlk);  // restore leaves the flag alone

  // A newline inside the host is refused before anything is written.
  const auto refused = world.bridge.call_and_wait(
      "restore_graphics_config", {{"game", "wotlk"}, {"gamePath", path_to_utf8(managed)}, {"realmlistHost", "a\nb"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "El host de la lista de reinos no puede contener saltos de linea ni caracteres de control.");

  // A valid host still does not make restore touch an external client's Config.wtf.
  ASSERT_TRUE(world.bridge.call_and_wait("restore_graphics_config",
                                         {{"game", "cata"}, {"gamePath", path_to_utf8(external)}, {"realmlistHost", "x"}}));
  EXPECT_EQ(read_text(external / "WTF" / "Config.wtf"), "SET gxWindow \"0\"\r\n");
}

// Shows that set_vulkan_config takes either an object or a positional array. get_vulkan_config
// returns the five fields in a fixed order, with omitted numAsyncThreads as 0, and
// graphicsOptimized is read from the flag of the named game.
TEST(GraphicsCommands, VulkanSettingsRoundTrip) {
  GraphicsFixture world;
  ASSERT_TRUE(world.bridge.call_and_wait(
      "set_vulkan_config",
      {{"game", "pandaria"}, {"config", {{"enabled", true}, {"hideIntegratedGraphics", true}, {"numCompilerThreads", 4}}}}));
  auto got = world.bridge.call_and_wait("get_vulkan_config", {{"game", "pandaria"}});
  ASSERT_TRUE(got);
  // graphicsOptimized is false because the object form left it out and pandaria's flag was never
  // set.
  EXPECT_EQ(got->dump(),
            R"({"enabled":true,"hideIntegratedGraphics":true,"numCompilerThreads":4,"numAsyncThreads":0,"graphicsOptimized":false})");

  // The array positions are enabled, hideIntegratedGraphics, numCompilerThreads, numAsyncThreads
  // and graphicsOptimized; the last one sets only the named game's flag.
  ASSERT_TRUE(world.bridge.call_and_wait("set_vulkan_config", {{"game", "wotlk"}, {"config", {false, false, 0, 3, true}}}));
  const auto config = world.config.load_config();
  EXPECT_TRUE(config.graphicsOptimizedWotlk);
  EXPECT_FALSE(config.graphicsOptimizedPandaria);
  EXPECT_EQ(config.vulkanNumAsyncThreads, 3u);
  EXPECT_EQ(world.bridge.call_and_wait("get_vulkan_config", {{"game", "wotlk"}})->at("graphicsOptimized"), true);
  // An unknown game name yields false rather than an error.
  EXPECT_EQ(world.bridge.call_and_wait("get_vulkan_config", {{"game", "anything"}})->at("graphicsOptimized"), false);

  const auto bad = world.bridge.call_and_wait("set_vulkan_config", {{"game", "cata"}, {"config", {{"enabled", true}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `config` for command `set_vulkan_config`: missing field `hideIntegratedGraphics`");
  // Comparing the whole config shows that a rejected set writes nothing at all.
  EXPECT_EQ(world.config.load_config(), config);
}

// The fake driver reports 1.3.0, so the build carried as 3.0.2 is deployed. apply_vulkan_changes
// touches only the managed client, and reset on an external client keeps the player's file. Reset
// on a managed client removes the layer, rewrites Config.wtf, returns the all-default config and
// clears every setting, including the game's optimization flag.
TEST(GraphicsCommands, ApplyVulkanChangesAndReset) {
  GraphicsFixture world;
  set_fake_vulkan_version(vk_version(1, 3, 0));
  world.carry_dxvk();
  world.set_vulkan(true, false, 0, 2);
  const fs::path managed = world.managed_client();
  const fs::path external = world.external_client();

  ASSERT_TRUE(world.bridge.call_and_wait("apply_vulkan_changes", args("cata", managed)));
  EXPECT_EQ(read_text(managed / "d3d9.dll"), "dxvk-3.0.2-x86");
  ASSERT_TRUE(world.bridge.call_and_wait("apply_vulkan_changes", args("cata", external)));
  EXPECT_FALSE(fs::exists(external / "d3d9.dll"));
  EXPECT_EQ(world.diagnostics.back(),
            "[vulkan] Cliente externo no gestionado: DXVK no se toca (" + path_to_utf8(external) + ")");

  write_text(external / "d3d9.dll", "player's own");
  auto reset = world.bridge.call_and_wait("reset_vulkan_and_config", args("cata", external));
  ASSERT_TRUE(reset);
  EXPECT_EQ(read_text(external / "d3d9.dll"), "player's own");
  EXPECT_EQ(world.diagnostics.back(),
            "[vulkan] Reset: cliente externo no gestionado, DXVK/config no se tocan (" + path_to_utf8(external) + ")");

  world.set_vulkan(true, true, 1, 1);
  write_text(managed / "WTF" / "Config.wtf", "SET realmlist \"logon.mine\"\nSET gxWindow \"0\"\n");
  // The trailing true sets graphicsOptimizedCata, so the reset can be seen clearing it.
  ASSERT_TRUE(world.bridge.call_and_wait("set_vulkan_config", {{"game", "cata"}, {"config", {true, true, 1, 1, true}}}));
  reset = world.bridge.call_and_wait("reset_vulkan_and_config", args("cata", managed));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->dump(),
            R"({"enabled":false,"hideIntegratedGraphics":false,"numCompilerThreads":0,"numAsyncThreads":0,"graphicsOptimized":false})");
  EXPECT_FALSE(fs::exists(managed / "d3d9.dll"));
  // The client's own realmlist host is kept and the gxWindow line is dropped; only the realmlist
  // and locale lines remain.
  EXPECT_EQ(read_text(managed / "WTF" / "Config.wtf"), "SET realmlist \"logon.mine\"\nSET locale \"esES\"\n");
  const auto config = world.config.load_config();
  EXPECT_FALSE(config.vulkanEnabled || config.vulkanHideIntegratedGraphics || config.graphicsOptimizedCata);
  // Both counts are unsigned, so a zero sum means each is zero.
  EXPECT_EQ(config.vulkanNumCompilerThreads + config.vulkanNumAsyncThreads, 0u);

  // A folder that does not exist: only the settings are reset, and nothing is said.
  world.set_vulkan(true, true, 1, 1);
  const auto before = world.diagnostics.size();
  ASSERT_TRUE(world.bridge.call_and_wait("reset_vulkan_and_config", args("cata", world.root / "gone")));
  EXPECT_FALSE(world.config.load_config().vulkanEnabled);
  EXPECT_EQ(world.diagnostics.size(), before);
}

}  // namespace
}  // namespace ironvale::graphics
