#pragma once
// The Vulkan probe's decision, the player's Vulkan settings and the DXVK layer's files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "graphics/services.h"
#include "platform/vulkan_probe.h"
#include "settings/config.h"

namespace ironvale::graphics {

namespace fs = std::filesystem;

inline constexpr std::string_view kNoLoaderText =
    "No se detecto vulkan-1.dll. Actualiza los drivers de tu GPU (NVIDIA/AMD/Intel) para habilitar Vulkan.";
inline constexpr std::string_view kNoVersionText =
    "No se pudo consultar la version de Vulkan del driver. Actualiza los drivers de tu GPU para habilitar Vulkan.";
inline constexpr std::string_view kDxvkModern = "3.0.2";
inline constexpr std::string_view kDxvkCompat = "1.10.3";

struct VulkanSupport {
  bool supported = false;
  std::string reason;
  std::optional<std::string> vulkanVersion;
  std::optional<std::string> dxvkVersion;
};

// major (all upper ten bits) . minor . patch, in decimal.
std::string decode_vulkan_version(std::uint32_t packed);
VulkanSupport decide_vulkan_support(const platform::VulkanLoaderAnswer& answer);
// Asks the loader the services name; never fails.
VulkanSupport probe_vulkan_driver(const GraphicsServices& services);
// {supported, reason, gpuName, vulkanVersion, dxvkVersion}, absent values null.
Json vulkan_support_json(const VulkanSupport& support, const std::optional<std::string>& gpu_name);

struct VulkanConfig {
  bool enabled = false;
  bool hideIntegratedGraphics = false;
  std::uint32_t numCompilerThreads = 0;
  std::uint32_t numAsyncThreads = 0;
  bool graphicsOptimized = false;
  bool operator==(const VulkanConfig&) const = default;
};

// Accepts an object (other members ignored) or an array in member order; the first three
// members are required, the last two default to 0 and false. The error is the reader's reason.
Result<VulkanConfig> vulkan_config_from_json(const Json& value);
Json to_json(const VulkanConfig& config);

// The game's graphics-optimised flag: wotlk, pandaria, anything else cata.
bool& graphics_flag(settings::LauncherConfig& config, std::string_view game);
VulkanConfig vulkan_config_of(const settings::LauncherConfig& config, std::string_view game);
void store_vulkan_config(settings::LauncherConfig& config, std::string_view game, const VulkanConfig& vulkan);

std::string build_dxvk_conf(bool hide_integrated_graphics, std::uint32_t compiler_threads, std::uint32_t async_threads);

// The launcher's "vulkan" folder under the install root.
Result<fs::path> vulkan_runtime_dir(const GraphicsServices& services);

struct VulkanBinaryState {
  bool available = false;
  std::optional<fs::path> path;
};
VulkanBinaryState vulkan_binary_state(const GraphicsServices& services);
Json to_json(const VulkanBinaryState& state);

}  // namespace ironvale::graphics
