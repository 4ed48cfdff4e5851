#pragma once
// The system's Vulkan loader and its primary display adapter, as far as the launcher needs them:
// is there a loader, which instance version does it report, and what is the adapter called.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/context.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

enum class VulkanLoaderStatus {
  missing,   // no loader file where the system keeps it, or it cannot be loaded at all (Linux)
  unusable,  // loaded, but without vkEnumerateInstanceVersion, or the call failed
  ok,
};

struct VulkanLoaderAnswer {
  VulkanLoaderStatus status = VulkanLoaderStatus::missing;
  std::uint32_t version = 0;  // packed, as the loader returns it; only with ok
};

// Where the loader is looked for. Windows: {SystemRoot, else C:\Windows}\System32\vulkan-1.dll,
// SystemRoot taken from the context's environment. Linux: none, meaning libvulkan.so.1 as the
// dynamic linker finds it.
std::optional<fs::path> system_vulkan_loader(const Context& context);

// The loader's file name on this system (vulkan-1.dll, libvulkan.so.1).
const char* vulkan_loader_file_name();

// Asks a loader for its instance version. `loader` is a full path (checked for existence
// first), or none for the system search (Linux). A loaded library stays loaded for the life of
// the process, so later probes cost one call.
VulkanLoaderAnswer query_vulkan_loader(const std::optional<fs::path>& loader);

// The primary display adapter's name. Windows: the device string of display device 0 when it is
// attached to the desktop. Linux: the first Vulkan physical device of the loader, else the first
// DRM card's driver and PCI id. None when there is no adapter.
std::optional<std::string> primary_gpu_name(const std::optional<fs::path>& loader);

}  // namespace ironvale::platform
