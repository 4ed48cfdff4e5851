#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vulkan_probe.h"

namespace ironvale::platform {

namespace {

constexpr const char* kLoaderName = "libvulkan.so.1";

// Loaded once per path and never closed: the loader keeps driver threads and atexit handlers
// that must not outlive their code.
void* open_loader(const std::optional<fs::path>& loader) {
  const std::string name = loader ? loader->string() : std::string(kLoaderName);
  return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::optional<std::string> first_vulkan_device(void* library) {
  auto get_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(library, "vkGetInstanceProcAddr"));
  if (!get_proc) return std::nullopt;
  auto create = reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance"));
  if (!create) return std::nullopt;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Ironvale Launcher";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (create(&info, nullptr, &instance) != VK_SUCCESS) return std::nullopt;
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"));
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get_proc(instance, "vkEnumeratePhysicalDevices"));
  auto properties =
      reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(get_proc(instance, "vkGetPhysicalDeviceProperties"));
  std::optional<std::string> name;
  if (enumerate && properties) {
    std::uint32_t count = 0;
    if (enumerate(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
      std::vector<VkPhysicalDevice> devices(count);
      const VkResult r = enumerate(instance, &count, devices.data());
      if ((r == VK_SUCCESS || r == VK_INCOMPLETE) && count > 0) {
        VkPhysicalDeviceProperties props{};
        properties(devices[0], &props);
        const auto* begin = props.deviceName;
        const auto* end = std::find(begin, begin + VK_MAX_PHYSICAL_DEVICE_NAME_SIZE, '\0');
        if (end != begin) name = std::string(begin, end);
      }
    }
  }
  if (destroy) destroy(instance, nullptr);
  return name;
}

// Without a usable Vulkan device, the kernel's first graphics card still names its driver.
std::optional<std::string> first_drm_card() {
  std::error_code ec;
  std::vector<fs::path> cards;
  for (auto it = fs::directory_iterator("/sys/class/drm", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("card") && name.size() > 4 &&
        std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      cards.push_back(it->path());
  }
  std::sort(cards.begin(), cards.end());
  for (const auto& card : cards) {
    std::ifstream uevent(card / "device" / "uevent");
    std::string line, driver, pci;
    while (std::getline(uevent, line)) {
      if (line.starts_with("DRIVER=")) driver = line.substr(7);
      if (line.starts_with("PCI_ID=")) pci = line.substr(7);
    }
    if (driver.empty()) continue;
    return pci.empty() ? driver : driver + " (" + pci + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> system_vulkan_loader(const Context&) { return std::nullopt; }

const char* vulkan_loader_file_name() { return kLoaderName; }

VulkanLoaderAnswer query_vulkan_loader(const std::optional<fs::path>& loader) {
  VulkanLoaderAnswer answer;
  std::error_code ec;
  if (loader && !fs::exists(*loader, ec)) return answer;
  // Through the linker's search a failed load means no loader; a named file that is there but
  // does not load is a broken one.
  if (loader) answer.status = VulkanLoaderStatus::unusable;
  void* library = open_loader(loader);
  if (!library) return answer;
  answer.status = VulkanLoaderStatus::unusable;
  auto enumerate_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(::dlsym(library, "vkEnumerateInstanceVersion"));
  if (!enumerate_version) return answer;
  std::uint32_t version = 0;
  if (enumerate_version(&version) != VK_SUCCESS) return answer;
  answer.status = VulkanLoaderStatus::ok;
  answer.version = version;
  return answer;
}

std::optional<std::string> primary_gpu_name(const std::optional<fs::path>& loader) {
  std::error_code ec;
  if (!loader || fs::exists(*loader, ec)) {
    if (void* library = open_loader(loader))
      if (auto name = first_vulkan_device(library)) return name;
  }
  return first_drm_card();
}

}  // namespace ironvale::platform
