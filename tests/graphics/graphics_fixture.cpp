/*
 * Test support for the graphics suites. It keeps fake Vulkan loader folders alive for the whole
 * program, packs driver versions and writes the version file the reporting loader reads, and
 * builds GraphicsServices that point at the chosen loader and record diagnostics. It also makes
 * managed and external client folders and the DXVK source binaries. GraphicsFixture registers the
 * graphics commands on its bridge with its own services, so commands called through the bridge see
 * the same loader and diagnostics as direct calls.
 */
#include "graphics/graphics_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

#include "common/text.h"
#include "graphics/register.h"
#include "platform/vulkan_probe.h"

namespace ironvale::testing {

namespace {

// One system folder per kind of loader for the whole test program: a loaded library stays
// loaded, so the folders must outlive every test.
struct LoaderFolders {
  TempDir dir{"vulkan-sys"};
  // Each enumerator has its case; the empty path after the switch is reached only for a value
  // outside the enum.
  fs::path system_root(FakeLoader kind) const {
    switch (kind) {
      case FakeLoader::reporting: return dir / "reporting";
      case FakeLoader::without_entry_point: return dir / "old";
      case FakeLoader::missing: return dir / "none";
    }
    return {};
  }
  fs::path loader(FakeLoader kind) const { return system_root(kind) / "System32" / platform::vulkan_loader_file_name(); }

  // Only the reporting and without-entry-point kinds get a library copied from beside the test
  // executable; the missing kind keeps an empty System32, so loading from it fails.
  LoaderFolders() {
    const fs::path bin = platform::system_context().executable.value().parent_path();
    for (auto kind : {FakeLoader::reporting, FakeLoader::without_entry_point, FakeLoader::missing})
      fs::create_directories(system_root(kind) / "System32");
    fs::copy_file(bin / IRONVALE_FAKE_VULKAN, loader(FakeLoader::reporting));
    fs::copy_file(bin / IRONVALE_FAKE_VULKAN_OLD, loader(FakeLoader::without_entry_point));
  }
};

LoaderFolders& loader_folders() {
  // A function-local static is built once on first use and lives until the program ends, so loaded
  // libraries never lose their folders.
  static LoaderFolders folders;
  return folders;
}

}  // namespace

// Packs major into bits 22 and up, minor into bits 12 to 21 and patch into the low 12 bits; for
// example, 1.3.0 gives 4194304 | 12288 = 4206592.
std::uint32_t vk_version(std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
  return (major << 22) | (minor << 12) | patch;
}

// Writes "packed result" only into the reporting loader's System32 folder.
void set_fake_vulkan_version(std::uint32_t packed, std::int32_t result) {
  write_text(loader_folders().system_root(FakeLoader::reporting) / "System32" / "vulkan-version.txt",
             std::to_string(packed) + " " + std::to_string(result) + "\n");
}

// register_commands receives this fixture's services(), so bridge calls use its loader choice and
// fill its diagnostics.
GraphicsFixture::GraphicsFixture(FakeLoader loader)
    : context(test_context(root.path())), config(context), loader_(loader) {
  graphics::register_commands(bridge, services());
}

graphics::GraphicsServices GraphicsFixture::services() {
  graphics::GraphicsServices s{context, config};
  // Windows finds the loader below the system folder the context names, as the product does
  // from SystemRoot; Linux asks the dynamic linker, so the fixture names the file itself.
  const fs::path system_root = loader_folders().system_root(loader_);
  // When system_vulkan_loader finds a loader from the context, the fixture redirects SystemRoot in
  // the context it owns; otherwise it hands back the loader file directly through vulkan_loader.
  if (platform::system_vulkan_loader(context)) context.environment["SystemRoot"] = path_to_utf8(system_root);
  else s.vulkan_loader = [file = loader_folders().loader(loader_)] { return std::optional<fs::path>(file); };
  // Captures this, so the services must not outlive the fixture.
  s.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
  return s;
}

// The placeholder Wow.exe under the launcher folder lets the client pass the executable check and
// count as managed.
fs::path GraphicsFixture::managed_client(const std::string& name) {
  const fs::path dir = launcher_dir() / name;
  write_text(dir / "Wow.exe", "exe");
  return dir;
}

fs::path GraphicsFixture::external_client() {
  const fs::path dir = root / "elsewhere" / "WoW";
  write_text(dir / "Wow.exe", "exe");
  return dir;
}

// Each source holds its build name as content, so tests can tell exactly which file was deployed.
void GraphicsFixture::carry_dxvk(bool with_64bit) {
  write_text(runtime_dir() / "d3d9.dll", "dxvk-3.0.2-x86");
  write_text(runtime_dir() / "d3d9_v11.dll", "dxvk-1.10.3-x86");
  if (with_64bit) {
    write_text(runtime_dir() / "d3d9_x64.dll", "dxvk-3.0.2-x64");
    write_text(runtime_dir() / "d3d9_v11_x64.dll", "dxvk-1.10.3-x64");
  }
}

void GraphicsFixture::set_vulkan(bool enabled, bool hide, std::uint32_t compiler, std::uint32_t async) {
  auto c = config.load_config();
  c.vulkanEnabled = enabled;
  c.vulkanHideIntegratedGraphics = hide;
  c.vulkanNumCompilerThreads = compiler;
  c.vulkanNumAsyncThreads = async;
  // ASSERT inside a void helper returns only from set_vulkan, and the calling test carries on
  // after a failed save.
  ASSERT_TRUE(config.save_config(c));
}

}  // namespace ironvale::testing
