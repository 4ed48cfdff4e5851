#include <gtest/gtest.h>

#include "graphics/graphics_fixture.h"
#include "graphics/vulkan.h"
#include "platform/vulkan_probe.h"

namespace ironvale::graphics {
namespace {

using testing::FakeLoader;
using testing::GraphicsFixture;
using testing::set_fake_vulkan_version;
using testing::vk_version;

TEST(VulkanProbe, DecodesThePackedVersion) {
  // Major, minor and patch sit in the upper 10, middle 10 and lower 12 bits of the packed value.
  EXPECT_EQ(decode_vulkan_version(vk_version(1, 0, 65)), "1.0.65");
  EXPECT_EQ(decode_vulkan_version(vk_version(1, 3, 239)), "1.3.239");
  EXPECT_EQ(decode_vulkan_version(0xFFFFFFFFu), "1023.1023.4095");  // the major keeps all ten upper bits
  // A zero version still decodes to three numbers, not to an empty string.
  EXPECT_EQ(decode_vulkan_version(0), "0.0.0");
}

// The whole decision, through the real loader code, against a stand-in loader that reports the
// version each case chooses.
TEST(VulkanProbe, DecisionTableAgainstAFixtureLoader) {
  // vulkan and dxvk are the expected optional texts; nullopt means no version was read or no DXVK
  // was chosen. vk_version(1, 1, 0) - 1 borrows from the minor into the patch, giving 1.0.4095,
  // the highest version that is still refused. A result of -3 is refused with kNoVersionText even
  // though a 1.3.0 version was written, so a failing result code outweighs the version.
  const struct {
    FakeLoader loader;
    std::uint32_t version;
    std::int32_t result;
    bool supported;
    std::optional<std::string> vulkan, dxvk;
    std::string reason;
  } cases[] = {
      {FakeLoader::reporting, vk_version(1, 0, 65), 0, false, "1.0.65", std::nullopt,
       "Tu GPU solo ofrece Vulkan 1.0.65 y el minimo requerido es 1.1. Actualiza los drivers; si tu GPU no lo soporta, "
       "juega con Direct3D 9 (Vulkan desactivado)."},
      {FakeLoader::reporting, vk_version(1, 1, 0) - 1, 0, false, "1.0.4095", std::nullopt,
       "Tu GPU solo ofrece Vulkan 1.0.4095 y el minimo requerido es 1.1. Actualiza los drivers; si tu GPU no lo "
       "soporta, juega con Direct3D 9 (Vulkan desactivado)."},
      {FakeLoader::reporting, vk_version(1, 1, 0), 0, true, "1.1.0", "1.10.3",
       "Driver Vulkan 1.1.0 detectado. Se usara DXVK 1.10.3 (modo compatibilidad para GPUs antiguas)."},
      {FakeLoader::reporting, vk_version(1, 2, 198), 0, true, "1.2.198", "1.10.3",
       "Driver Vulkan 1.2.198 detectado. Se usara DXVK 1.10.3 (modo compatibilidad para GPUs antiguas)."},
      {FakeLoader::reporting, vk_version(1, 3, 0), 0, true, "1.3.0", "3.0.2",
       "Driver Vulkan 1.3.0 detectado. Se usara DXVK 3.0.2 (rendimiento optimo)."},
      {FakeLoader::reporting, vk_version(2, 0, 0), 0, true, "2.0.0", "3.0.2",
       "Driver Vulkan 2.0.0 detectado. Se usara DXVK 3.0.2 (rendimiento optimo)."},
      {FakeLoader::reporting, vk_version(1, 3, 0), -3, false, std::nullopt, std::nullopt, std::string(kNoVersionText)},
      {FakeLoader::without_entry_point, 0, 0, false, std::nullopt, std::nullopt, std::string(kNoVersionText)},
      {FakeLoader::missing, 0, 0, false, std::nullopt, std::nullopt, std::string(kNoLoaderText)},
  };
  for (const auto& c : cases) {
    GraphicsFixture world(c.loader);
    set_fake_vulkan_version(c.version, c.result);
    const VulkanSupport s = probe_vulkan_driver(world.services());
    // The label prints the packed version and the result code, so a failing row can be picked out
    // in the test output.
    const std::string label = std::to_string(c.version) + "/" + std::to_string(c.result);
    EXPECT_EQ(s.supported, c.supported) << label;
    EXPECT_EQ(s.vulkanVersion, c.vulkan) << label;
    EXPECT_EQ(s.dxvkVersion, c.dxvk) << label;
    EXPECT_EQ(s.reason, c.reason) << label;
  }
}

TEST(VulkanProbe, CommandAnswersInMemberOrder) {
  GraphicsFixture world;
  set_fake_vulkan_version(vk_version(1, 2, 198));
  // The answer's keys are read through items(), so the test relies on the answer keeping the order
  // it was built in.
  const auto answer = world.bridge.call_and_wait("check_vulkan_support", Json::object());
  ASSERT_TRUE(answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"supported", "reason", "gpuName", "vulkanVersion", "dxvkVersion"}));
  EXPECT_EQ((*answer)["vulkanVersion"], "1.2.198");
  EXPECT_EQ((*answer)["dxvkVersion"], "1.10.3");
  // gpuName is only checked for its type, either null or a string.
  EXPECT_TRUE((*answer)["gpuName"].is_null() || (*answer)["gpuName"].is_string());

  // With no loader at all, the version members are still present in the answer, as null.
  GraphicsFixture none(FakeLoader::missing);
  const auto missing = none.bridge.call_and_wait("check_vulkan_support", Json::object());
  ASSERT_TRUE(missing);
  EXPECT_EQ((*missing)["supported"], false);
  EXPECT_TRUE((*missing)["vulkanVersion"].is_null());
  EXPECT_TRUE((*missing)["dxvkVersion"].is_null());
}

// A loader file that is there but is no library: the second message, as a failed load.
TEST(VulkanProbe, ALoaderThatDoesNotLoad) {
  testing::TempDir tmp;
  const fs::path loader = tmp / "System32" / platform::vulkan_loader_file_name();
  // The file has the loader's name but holds plain text, so the loader is found yet cannot be
  // loaded.
  testing::write_text(loader, "not a library");
  const auto answer = platform::query_vulkan_loader(loader);
  EXPECT_EQ(answer.status, platform::VulkanLoaderStatus::unusable);
  // An unusable loader gives the same message as a loader that reports no version.
  EXPECT_EQ(decide_vulkan_support(answer).reason, kNoVersionText);
  EXPECT_EQ(platform::query_vulkan_loader(tmp / "absent" / platform::vulkan_loader_file_name()).status,
            platform::VulkanLoaderStatus::missing);
}

TEST(VulkanProbe, TheSystemFolderComesFromSystemRoot) {
  platform::Context ctx;
  // Off Windows the loader is left to the dynamic linker's search, so no system path is built.
  if (std::string(platform::vulkan_loader_file_name()) != "vulkan-1.dll") {
    EXPECT_EQ(platform::system_vulkan_loader(ctx), std::nullopt);  // the dynamic linker's search
    return;
  }
  // A fresh Context gives the default Windows folder; SYSTEMROOT in the context's environment
  // replaces it.
  EXPECT_EQ(platform::system_vulkan_loader(ctx), fs::path(L"C:\\Windows\\System32\\vulkan-1.dll"));
  ctx.environment["SYSTEMROOT"] = "D:\\Win";
  EXPECT_EQ(platform::system_vulkan_loader(ctx), fs::path(L"D:\\Win\\System32\\vulkan-1.dll"));
}

}  // namespace
}  // namespace ironvale::graphics
