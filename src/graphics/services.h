#pragma once
// What the graphics subsystem uses from the application: the machine, the settings file, the
// Vulkan loader to probe and where diagnostic lines go.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/context.h"
#include "settings/config.h"

namespace ironvale::graphics {

namespace fs = std::filesystem;

struct GraphicsServices {
  const platform::Context& context;
  settings::ConfigStore& config;
  // The loader file to probe; empty means the system's own (platform::system_vulkan_loader).
  std::function<std::optional<fs::path>()> vulkan_loader = {};
  // One diagnostic line, without its line feed; empty means standard error.
  std::function<void(std::string_view line)> diagnostic = {};
};

// Writes one diagnostic line ("[vulkan] ...") where the services send them.
void diagnose(const GraphicsServices& services, std::string_view line);

}  // namespace ironvale::graphics
