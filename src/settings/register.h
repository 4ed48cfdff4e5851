#pragma once
// The settings commands: get_config, set_config_value, get_launcher_dir, select_folder.
#include <functional>
#include <optional>
#include <string>

#include "platform/context.h"
#include "settings/config.h"
#include "shell/bridge.h"

namespace ironvale::settings {

struct SettingsServices {
  const platform::Context& context;
  ConfigStore& config;
  // The system's folder picker: the chosen folder, or nullopt when the player cancels.
  const std::function<std::optional<std::string>(const std::string& title)>& pick_folder;
};

void register_commands(shell::Bridge& bridge, SettingsServices services);

}  // namespace ironvale::settings
