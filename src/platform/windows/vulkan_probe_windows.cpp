#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "common/text.h"
#include "platform/vulkan_probe.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {
using EnumerateInstanceVersion = std::int32_t(WINAPI*)(std::uint32_t*);
}  // namespace

std::optional<fs::path> system_vulkan_loader(const Context& context) {
  // Windows names are case-insensitive: the block may spell it SYSTEMROOT.
  std::string root = "C:\\Windows";
  for (const auto& [name, value] : context.environment) {
    if (iequals_ascii(name, "SystemRoot") && !value.empty()) {
      root = value;
      break;
    }
  }
  return path_from_utf8(root) / L"System32" / L"vulkan-1.dll";
}

const char* vulkan_loader_file_name() { return "vulkan-1.dll"; }

VulkanLoaderAnswer query_vulkan_loader(const std::optional<fs::path>& loader) {
  VulkanLoaderAnswer answer;
  if (!loader) return answer;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(loader->c_str(), GetFileExInfoStandard, &data)) return answer;
  answer.status = VulkanLoaderStatus::unusable;
  // The very file just examined, by its full path: a bare name would search the launcher's own
  // folder first, where anyone who can drop a file would get code run inside the launcher.
  // Never freed, so later probes find it already loaded.
  HMODULE module = LoadLibraryW(loader->c_str());
  if (!module) return answer;
  auto enumerate_version =
      reinterpret_cast<EnumerateInstanceVersion>(reinterpret_cast<void*>(GetProcAddress(module, "vkEnumerateInstanceVersion")));
  if (!enumerate_version) return answer;
  std::uint32_t version = 0;
  if (enumerate_version(&version) != 0) return answer;
  answer.status = VulkanLoaderStatus::ok;
  answer.version = version;
  return answer;
}

std::optional<std::string> primary_gpu_name(const std::optional<fs::path>&) {
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  if (!EnumDisplayDevicesW(nullptr, 0, &device, 0)) return std::nullopt;
  if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) return std::nullopt;
  const std::size_t n = wcsnlen(device.DeviceString, sizeof(device.DeviceString) / sizeof(device.DeviceString[0]));
  return win::narrow(std::wstring_view(device.DeviceString, n));
}

}  // namespace ironvale::platform
