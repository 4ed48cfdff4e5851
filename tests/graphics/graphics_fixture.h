#pragma once
// A launcher for the graphics tests: settings and folders in a temp root, the launcher folder
// root/app, a stand-in Vulkan loader whose version each test chooses, and the diagnostic lines.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/services.h"
#include "settings/config.h"
#include "shell/bridge.h"
#include "shell/runtime.h"
#include "support/temp_dir.h"

namespace ironvale::testing {

enum class FakeLoader { reporting, without_entry_point, missing };

struct GraphicsFixture {
  TempDir root{"graphics"};
  platform::Context context;
  settings::ConfigStore config;
  std::vector<std::string> diagnostics;
  shell::TaskRuntime runtime;
  shell::Bridge bridge{runtime};

  explicit GraphicsFixture(FakeLoader loader = FakeLoader::reporting);
  graphics::GraphicsServices services();

  fs::path launcher_dir() const { return root / "app"; }
  fs::path runtime_dir() const { return launcher_dir() / "vulkan"; }
  // A managed client: a folder below the launcher folder with Wow.exe.
  fs::path managed_client(const std::string& name = "Cataclysm");
  // A client outside every managed root.
  fs::path external_client();
  // The four DXVK files of the runtime folder, each with bytes of its own.
  void carry_dxvk(bool with_64bit = true);
  void set_vulkan(bool enabled, bool hide = false, std::uint32_t compiler = 0, std::uint32_t async = 0);

 private:
  FakeLoader loader_;
};

// Chooses what the stand-in loader reports: a packed version and the call's result code.
void set_fake_vulkan_version(std::uint32_t packed, std::int32_t result = 0);
std::uint32_t vk_version(std::uint32_t major, std::uint32_t minor, std::uint32_t patch);

}  // namespace ironvale::testing
