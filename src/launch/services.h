#pragma once
// What the launch subsystem uses from the application.
#include <functional>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "graphics/services.h"
#include "platform/client_desktop.h"
#include "platform/context.h"
#include "settings/config.h"
#include "shell/runtime.h"

namespace ironvale::launch {

struct LaunchServices {
  const platform::Context& context;
  settings::ConfigStore& config;
  shell::TaskRuntime& runtime;
  graphics::GraphicsServices graphics;
  // The desktop the driver types into; empty means platform::open_client_desktop.
  std::function<Result<std::unique_ptr<platform::ClientDesktop>>()> desktop = {};
  // One diagnostic line without its line feed; empty means standard error.
  std::function<void(std::string_view line)> diagnostic = {};
};

}  // namespace ironvale::launch
