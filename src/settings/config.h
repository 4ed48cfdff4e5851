#pragma once
// config.json: the player's settings, one record per user.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/context.h"
#include "platform/files.h"

namespace ironvale::settings {

namespace fs = std::filesystem;

struct LauncherConfig {
  std::string apiBaseUrl;
  std::string gamePath;
  std::string downloadPath;
  std::string gamePathPandaria;
  std::string gamePathWotlk;
  bool autologinEnabled = false;
  std::string autologinUsername;
  std::vector<std::uint8_t> autologinPassword;
  bool autologinPandariaEnabled = false;
  std::string autologinPandariaUsername;
  std::vector<std::uint8_t> autologinPandariaPassword;
  bool autologinWotlkEnabled = false;
  std::string autologinWotlkUsername;
  std::vector<std::uint8_t> autologinWotlkPassword;
  bool vulkanEnabled = false;
  bool vulkanHideIntegratedGraphics = false;
  std::uint32_t vulkanNumCompilerThreads = 0;
  std::uint32_t vulkanNumAsyncThreads = 0;
  bool graphicsOptimizedCata = false;
  bool graphicsOptimizedPandaria = false;
  bool graphicsOptimizedWotlk = false;
  bool graphicsOptimized = false;

  bool operator==(const LauncherConfig&) const = default;
};

// The record as the file and get_config show it: 22 keys in their fixed order.
Json config_to_json(const LauncherConfig& config);
// Strict reading: nullopt-like failure for anything but a well-formed record.
Result<LauncherConfig> config_from_json(const Json& value);

// Owns the file's location and serialises every change, within this process and across
// processes (a lock file beside config.json), so two overlapping load-modify-save cycles
// cannot lose one another's change.
class ConfigStore {
 public:
  explicit ConfigStore(const platform::Context& context) : context_(context) {}

  // %APPDATA%\Ironvale\NewLauncher\config.json; creates the two folders.
  Result<fs::path> config_file_path() const;
  // The settings folder (also home of autologin.log).
  Result<fs::path> settings_dir() const;

  LauncherConfig load_config();
  Status save_config(const LauncherConfig& config);
  // Load, change and save as one step; `change` may refuse with an error text, and then
  // nothing is saved.
  Status update(const std::function<Status(LauncherConfig&)>& change);

 private:
  std::optional<platform::FileLock> lock_across_processes() const;
  LauncherConfig load_locked();
  Status save_locked(const LauncherConfig& config);

  const platform::Context& context_;
  std::recursive_mutex mutex_;
};

}  // namespace ironvale::settings
