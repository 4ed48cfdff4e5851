#pragma once
// Everything a subsystem needs to know about the machine it runs on. The programs fill it
// from the operating system; tests fill it with temporary folders.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

struct Context {
  Result<fs::path> executable = fail("executable path unknown");
  std::optional<fs::path> roaming_appdata;  // Windows: roaming AppData; Linux: $XDG_CONFIG_HOME
  std::optional<fs::path> local_appdata;    // Windows: local AppData;   Linux: $XDG_DATA_HOME
  fs::path temp_dir;
  fs::path fixed_fallback;                  // Windows: C:\Ironvale Launcher
  std::map<std::string, std::string> environment;
};

// Reads the running process's context from the operating system.
Context system_context();

// The absolute-path rule of this operating system for paths the page sends.
bool is_absolute_path_text(std::string_view text);

}  // namespace ironvale::platform
