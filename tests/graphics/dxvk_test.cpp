/*
 * Tests the DXVK helpers directly against the fixture's services. It covers the text of dxvk.conf
 * and how a VulkanConfig is parsed from a JSON object or array. It also covers syncing the layer
 * into a client from the settings and the driver version the fake loader reports, the fallback
 * that strips the layer and resets Config.wtf, and the runtime folder state.
 * set_fake_vulkan_version must run before a sync for the reporting loader to give that version,
 * and carry_dxvk puts the source binaries in the runtime folder. The last tests check that links
 * in a client are replaced or removed rather than followed.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "graphics/client_setup.h"
#include "graphics/graphics_fixture.h"
#include "graphics/vulkan.h"
#include "ironvale/deployment.h"

namespace ironvale::graphics {
namespace {

using testing::FakeLoader;
using testing::GraphicsFixture;
using testing::read_text;
using testing::set_fake_vulkan_version;
using testing::vk_version;
using testing::write_text;

// The fixed header that every generated dxvk.conf starts with, even when no option line follows.
constexpr const char* kHeader = "# Generado por Ironvale Launcher\n# https://github.com/doitsujin/dxvk/blob/master/dxvk.conf\n\n";

// An option line appears only when it differs from its default: hide only when true, each thread
// count only when nonzero. Lines keep a fixed order, and the largest u32, 4294967295, is printed
// in full.
TEST(DxvkConf, Format) {
  EXPECT_EQ(build_dxvk_conf(false, 0, 0), kHeader);
  EXPECT_EQ(build_dxvk_conf(true, 4, 0), std::string(kHeader) + "dxvk.hideIntegratedGraphics = True\ndxvk.numCompilerThreads = 4\n");
  EXPECT_EQ(build_dxvk_conf(false, 0, 2), std::string(kHeader) + "dxvk.numAsyncThreads = 2\n");
  EXPECT_EQ(build_dxvk_conf(true, 4294967295u, 1),
            std::string(kHeader) + "dxvk.hideIntegratedGraphics = True\ndxvk.numCompilerThreads = 4294967295\n"
                                   "dxvk.numAsyncThreads = 1\n");
}

// Object form ignores unknown keys and defaults numAsyncThreads to 0 and graphicsOptimized to
// false. Array form is positional and accepts three to five items, so [false,false,0] parses while
// two or six items fail, even though the message speaks of 5 elements. Type and range errors name
// the offending value.
TEST(VulkanConfigInput, ObjectOrArray) {
  const VulkanConfig full{true, true, 4, 2, true};
  const struct {
    const char* json;
    std::optional<VulkanConfig> config;
    std::string error;
  } cases[] = {
      {R"({"enabled":true,"hideIntegratedGraphics":true,"numCompilerThreads":4,"numAsyncThreads":2,"graphicsOptimized":true,"x":1})",
       full, ""},
      {R"([true,true,4,2,true])", full, ""},
      {R"({"enabled":true,"hideIntegratedGraphics":false,"numCompilerThreads":3})", VulkanConfig{true, false, 3, 0, false}, ""},
      {R"([false,false,0])", VulkanConfig{}, ""},
      {R"({"hideIntegratedGraphics":false,"numCompilerThreads":3})", std::nullopt, "missing field `enabled`"},
      {R"({"enabled":"yes","hideIntegratedGraphics":false,"numCompilerThreads":3})", std::nullopt,
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"enabled":true,"hideIntegratedGraphics":false,"numCompilerThreads":-1})", std::nullopt,
       "invalid value: integer `-1`, expected u32"},
      {R"({"enabled":true,"hideIntegratedGraphics":false,"numCompilerThreads":4294967296})", std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"enabled":true,"hideIntegratedGraphics":false,"numCompilerThreads":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"enabled":true,"hideIntegratedGraphics":false,"numCompilerThreads":1,"numAsyncThreads":null})", std::nullopt,
       "invalid type: null, expected u32"},
      {R"([true,true])", std::nullopt, "invalid length 2, expected struct VulkanConfig with 5 elements"},
      {R"([true,true,1,1,true,true])", std::nullopt, "invalid length 6, expected struct VulkanConfig with 5 elements"},
      {R"("on")", std::nullopt, "invalid type: string \"on\", expected struct VulkanConfig"},
  };
  // gtest evaluates the streamed message only when the assertion fails, so got.error() is read
  // only from a failed result.
  for (const auto& c : cases) {
    const auto got = vulkan_config_from_json(Json::parse(c.json));
    if (c.config) {
      ASSERT_TRUE(got) << c.json << ": " << got.error();
      EXPECT_EQ(*got, *c.config) << c.json;
    } else {
      ASSERT_FALSE(got) << c.json;
      EXPECT_EQ(got.error(), c.error) << c.json;
    }
  }
}

// With Vulkan off by default, a sync with nothing to remove succeeds silently. With layer files
// present it removes d3d9.dll and dxvk.conf from the client and x64, leaves other files, and logs
// one line.
TEST(DxvkSync, DisabledWithdrawsOnlyWhatIsThere) {
  GraphicsFixture world;
  const fs::path client = world.managed_client();
  ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
  EXPECT_TRUE(world.diagnostics.empty());  // nothing there, nothing said

  write_text(client / "d3d9.dll", "old");
  write_text(client / "x64" / "dxvk.conf", "old");
  write_text(client / "x64" / "other.dll", "keep");
  ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
  EXPECT_FALSE(fs::exists(client / "d3d9.dll"));
  EXPECT_FALSE(fs::exists(client / "x64" / "dxvk.conf"));
  EXPECT_EQ(read_text(client / "x64" / "other.dll"), "keep");
  EXPECT_EQ(world.diagnostics, std::vector<std::string>{"[vulkan] DXVK retirado del cliente " + path_to_utf8(client)});

  // With other.dll gone, x64 is empty and the next sync deletes the folder itself.
  fs::remove(client / "x64" / "other.dll");
  ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
  EXPECT_FALSE(fs::exists(client / "x64"));  // an empty x64 goes
}

// The driver version picks the build: 1.3.0 deploys the files carried as 3.0.2, and 1.2.198 the
// d3d9_v11 files carried as 1.10.3. Leftover .disabled files are removed as part of the same sync.
TEST(DxvkSync, DeploysTheBuildTheDriverSuits) {
  const struct {
    std::uint32_t version;
    const char* x86;
    const char* x64;
  } cases[] = {
      {vk_version(1, 3, 0), "dxvk-3.0.2-x86", "dxvk-3.0.2-x64"},
      {vk_version(1, 2, 198), "dxvk-1.10.3-x86", "dxvk-1.10.3-x64"},
  };
  for (const auto& c : cases) {
    GraphicsFixture world;
    set_fake_vulkan_version(c.version);
    world.carry_dxvk();
    world.set_vulkan(true, true, 4, 0);
    const fs::path client = world.managed_client();
    write_text(client / "d3d9.dll.disabled", "x");
    write_text(client / "dxvk.conf.disabled", "x");
    // The old content is longer than the new, so an exact match below shows the file was
    // truncated, not overwritten in place.
    write_text(client / "d3d9.dll", "a longer previous build that must be fully replaced");
    ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
    EXPECT_EQ(read_text(client / "d3d9.dll"), c.x86);
    EXPECT_EQ(read_text(client / "x64" / "d3d9.dll"), c.x64);
    // set_vulkan(true, true, 4, 0) gives the hide and compiler lines and no async line, since 0 is
    // the default.
    const std::string conf = std::string(kHeader) + "dxvk.hideIntegratedGraphics = True\ndxvk.numCompilerThreads = 4\n";
    EXPECT_EQ(read_text(client / "dxvk.conf"), conf);
    EXPECT_EQ(read_text(client / "x64" / "dxvk.conf"), conf);
    EXPECT_FALSE(fs::exists(client / "d3d9.dll.disabled"));
    EXPECT_FALSE(fs::exists(client / "dxvk.conf.disabled"));
    EXPECT_EQ(world.diagnostics, std::vector<std::string>{"[vulkan] DXVK aplicado al cliente " + path_to_utf8(client)});
    // No temporary file is left beside the layer.
    std::size_t entries = 0;
    // Any temporary file left by the writes would push the count above four.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(client)) ++entries;
    EXPECT_EQ(entries, 4u);  // Wow.exe, d3d9.dll, dxvk.conf, x64
  }
}

TEST(DxvkSync, MissingSourceNamesTheFile) {
  for (const auto& [version, name] : {std::pair{vk_version(1, 3, 0), "d3d9.dll"}, std::pair{vk_version(1, 2, 0), "d3d9_v11.dll"}}) {
    GraphicsFixture world;
    set_fake_vulkan_version(version);
    world.set_vulkan(true);
    const fs::path client = world.managed_client();
    const auto result = sync_dxvk_to_client(world.services(), client);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Vulkan esta activado pero falta el binario ") + name +
                                  " (DXVK) en la carpeta del launcher (carpeta \"vulkan\"). Descargalo o reinstala el launcher.");
    EXPECT_FALSE(fs::exists(client / "d3d9.dll"));
  }
}

// carry_dxvk(false) carries only the 32-bit sources. No x64 folder is created, and an existing
// x64/d3d9.dll is left as it was, with no dxvk.conf written beside it.
TEST(DxvkSync, WithoutA64BitSourceNoX64IsMade) {
  GraphicsFixture world;
  set_fake_vulkan_version(vk_version(1, 3, 0));
  world.carry_dxvk(false);
  world.set_vulkan(true);
  const fs::path client = world.managed_client();
  ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
  // set_vulkan(true) leaves hide off and both counts at zero, so the conf is the header alone.
  EXPECT_EQ(read_text(client / "dxvk.conf"), kHeader);
  EXPECT_FALSE(fs::exists(client / "x64"));

  write_text(client / "x64" / "d3d9.dll", "earlier");
  ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
  EXPECT_EQ(read_text(client / "x64" / "d3d9.dll"), "earlier");
  EXPECT_FALSE(fs::exists(client / "x64" / "dxvk.conf"));
}

// A missing library, one without the entry point, and one reporting 1.0.65 are all treated as
// unsupported. The four layer files are withdrawn, one diagnostic is logged and the saved setting
// stays on.
TEST(DxvkSync, UnsupportedWithdrawsAndKeepsTheSetting) {
  for (auto loader : {FakeLoader::missing, FakeLoader::without_entry_point, FakeLoader::reporting}) {
    GraphicsFixture world(loader);
    set_fake_vulkan_version(vk_version(1, 0, 65));
    world.carry_dxvk();
    world.set_vulkan(true);
    const fs::path client = world.managed_client();
    for (const char* f : {"d3d9.dll", "dxvk.conf", "x64/d3d9.dll", "x64/dxvk.conf"}) write_text(client / f, "old");
    ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
    for (const char* f : {"d3d9.dll", "dxvk.conf", "x64/d3d9.dll", "x64/dxvk.conf"}) EXPECT_FALSE(fs::exists(client / f)) << f;
    EXPECT_TRUE(fs::is_directory(client / "x64"));
    EXPECT_EQ(world.diagnostics, std::vector<std::string>{"[vulkan] No soportado; DXVK retirado, se usara D3D9 nativo."});
    EXPECT_TRUE(world.config.load_config().vulkanEnabled);
  }
}

// The host is read from the realmlist line with surrounding spaces trimmed, and a non-UTF-8 byte
// on another line or CRLF endings do not stop it being read. An empty realmlist, a missing
// realmlist line or a missing file falls back to deployment::realmlist_host. The output is always
// the same two LF-terminated lines.
TEST(DxvkFallback, RemovesTheLayerResetsConfigWtfAndSwitchesVulkanOff) {
  const std::string fallback_host(deployment::realmlist_host);
  const struct {
    std::optional<std::string> config_wtf;
    std::string host;
  } cases[] = {
      {"SET accountName \"eve\"\nSET realmlist \"  logon.mine \"\nSET gxApi \"D3D9\"\n", "logon.mine"},
      {"SET accountName \"Jos\xE9\"\r\nSET realmlist \"logon.latin1\"\r\n", "logon.latin1"},
      {"SET realmlist \"\"\n", fallback_host},
      {"SET locale \"enUS\"\n", fallback_host},
      {std::nullopt, fallback_host},
  };
  for (const auto& c : cases) {
    GraphicsFixture world;
    world.set_vulkan(true, true, 2, 2);
    const fs::path client = world.managed_client();
    for (const char* f : {"d3d9.dll", "dxvk.conf", "x64/d3d9.dll", "x64/dxvk.conf"}) write_text(client / f, "layer");
    if (c.config_wtf) write_text(client / "WTF" / "Config.wtf", *c.config_wtf);
    // The fallback's result is not checked; the test judges it only by the files and the saved
    // config.
    disable_vulkan_for_client(world.services(), client);
    for (const char* f : {"d3d9.dll", "dxvk.conf", "x64"}) EXPECT_FALSE(fs::exists(client / f)) << f;
    EXPECT_EQ(read_text(client / "WTF" / "Config.wtf"), "SET realmlist \"" + c.host + "\"\nSET locale \"esES\"\n");
    const auto config = world.config.load_config();
    EXPECT_FALSE(config.vulkanEnabled);
    EXPECT_TRUE(config.vulkanHideIntegratedGraphics);  // only the switch is turned off
    EXPECT_EQ(world.diagnostics.back(), "[vulkan] Vulkan desactivado en el config tras el fallback.");
  }
}

// The folder counts as available only once both d3d9.dll and d3d9_v11.dll are present, and path
// names the runtime folder even while it is unavailable.
TEST(VulkanBinaries, StateOfTheRuntimeFolder) {
  GraphicsFixture world;
  auto state = vulkan_binary_state(world.services());
  EXPECT_FALSE(state.available);
  EXPECT_EQ(state.path, world.runtime_dir());
  write_text(world.runtime_dir() / "d3d9.dll", "x");
  EXPECT_FALSE(vulkan_binary_state(world.services()).available);
  write_text(world.runtime_dir() / "d3d9_v11.dll", "x");
  EXPECT_TRUE(vulkan_binary_state(world.services()).available);
  EXPECT_EQ(to_json(vulkan_binary_state(world.services())).dump(),
            Json({{"available", true}, {"path", path_to_utf8(world.runtime_dir())}}).dump());
}

}  // namespace
}  // namespace ironvale::graphics

namespace ironvale::graphics {
namespace {

// Reports failure through the error_code instead of throwing, so a system that refuses links makes
// the callers skip rather than fail.
bool make_link(const fs::path& target, const fs::path& link, bool directory) {
  std::error_code ec;
  if (directory) fs::create_directory_symlink(target, link, ec);
  else fs::create_symlink(target, link, ec);
  return !ec;
}

// Links standing where the layer's files or folder should be never carry a write or a
// deletion out of the client.
TEST(DxvkSync, LinksInTheClientAreNotFollowed) {
  // The steps run in order. A disabled sync removes the file link but not its target. An enabled
  // sync replaces the file link with a real file, then stops at x64 because it links to another
  // folder. The fallback afterwards leaves both outside files as they were.
  GraphicsFixture world;
  set_fake_vulkan_version(vk_version(1, 3, 0));
  world.carry_dxvk();
  const fs::path client = world.managed_client();
  const fs::path outside = world.root / "outside";
  write_text(outside / "d3d9.dll", "system library");
  write_text(outside / "dxvk.conf", "outside conf");
  if (!make_link(outside / "d3d9.dll", client / "d3d9.dll", false) || !make_link(outside, client / "x64", true))
    GTEST_SKIP() << "this system cannot make links here";

  world.set_vulkan(false);
  ASSERT_TRUE(sync_dxvk_to_client(world.services(), client));
  EXPECT_FALSE(fs::is_symlink(client / "d3d9.dll"));  // the link itself is removed
  EXPECT_EQ(read_text(outside / "d3d9.dll"), "system library");
  EXPECT_EQ(read_text(outside / "dxvk.conf"), "outside conf");

  make_link(outside / "d3d9.dll", client / "d3d9.dll", false);
  world.set_vulkan(true);
  const auto result = sync_dxvk_to_client(world.services(), client);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No se pudo crear x64/ en el cliente: x64 es un enlace a otra carpeta.");
  EXPECT_EQ(read_text(client / "d3d9.dll"), "dxvk-3.0.2-x86");  // the link was replaced, not written through
  EXPECT_FALSE(fs::is_symlink(client / "d3d9.dll"));
  EXPECT_EQ(read_text(outside / "d3d9.dll"), "system library");

  disable_vulkan_for_client(world.services(), client);
  EXPECT_EQ(read_text(outside / "d3d9.dll"), "system library");
  EXPECT_EQ(read_text(outside / "dxvk.conf"), "outside conf");
}

// set_config_wtf_value replaces a linked Config.wtf with a regular file holding the updated value,
// and the shared target keeps its old text.
TEST(WtfLinks, AConfigWtfLinkIsReplacedNotWrittenThrough) {
  GraphicsFixture world;
  const fs::path client = world.managed_client();
  write_text(world.root / "shared.wtf", "SET gxWindow \"0\"\n");
  fs::create_directories(client / "WTF");
  if (!make_link(world.root / "shared.wtf", client / "WTF" / "Config.wtf", false)) GTEST_SKIP() << "no links here";
  ASSERT_TRUE(set_config_wtf_value(client / "WTF" / "Config.wtf", "gxWindow", "1"));
  EXPECT_EQ(read_text(client / "WTF" / "Config.wtf"), "SET gxWindow \"1\"\n");
  EXPECT_EQ(read_text(world.root / "shared.wtf"), "SET gxWindow \"0\"\n");
}

}  // namespace
}  // namespace ironvale::graphics
