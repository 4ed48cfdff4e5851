#pragma once
// Starting another program without waiting for it.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

struct ProcessRequest {
  fs::path program;                     // a full path, or a bare name looked up on the search path
  std::vector<std::string> arguments;   // each reaches the program as one argument, unchanged
  bool elevated = false;                // Windows: the "runas" verb; Linux: through pkexec

  bool operator==(const ProcessRequest&) const = default;
};

// Starts the program and returns once it runs; never through a shell. The program's console
// (if any) is left as it is. A start failure is the system's text.
Status start_process(const ProcessRequest& request);

// How this system runs a downloaded launcher installer: Windows hands it to PowerShell's
// Start-Process (which also elevates); elsewhere the installer itself is started.
enum class InstallerStart { powershell, direct };
InstallerStart installer_start_style();

}  // namespace ironvale::platform
