#pragma once
// The launcher's self-update: download an installer into memory, prove it is the one the
// server announced (size, then SHA-256), store it and hand over to it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/http.h"
#include "platform/context.h"
#include "platform/process.h"

namespace ironvale::update {

namespace fs = std::filesystem;

inline constexpr std::string_view kInstallerSwitches = "/S /UPDATE /R";

struct UpdateRequest {
  std::string url;
  std::string file_name;
  std::string sha256;
  std::uint64_t size = 0;
};

Status check_update_file_name(std::string_view name);
// Trimmed, lower-cased, exactly 64 hexadecimal digits.
Result<std::string> expected_digest(std::string_view text);

// The launcher folder's text without trailing separators ("/D=" needs the bare folder).
std::string folder_without_trailing_separators(const fs::path& folder);
// "/S /UPDATE /R", plus " /D={folder}" when the launcher folder is known.
std::string installer_arguments(const std::optional<fs::path>& launcher_dir);
// Start-Process -FilePath '{path}' -ArgumentList '{args}'{ -Verb RunAs}, quotes doubled.
std::string powershell_command_text(const fs::path& installer, std::string_view arguments, bool elevate);
// What to start on this system: PowerShell with the command text, or the installer itself
// with the same switches as separate arguments.
platform::ProcessRequest installer_start_request(platform::InstallerStart style, const fs::path& installer,
                                                 const std::optional<fs::path>& launcher_dir, bool elevate);

struct UpdateEnvironment {
  const platform::Context& context;
  const platform::HttpClientFactory& make_http_client;
  const std::function<Status(const platform::ProcessRequest&)>& start_process;
  const std::function<void(int)>& exit_process;
  platform::InstallerStart style = platform::installer_start_style();
  // A server that stops sending the installer for this long ends the update with a text.
  std::chrono::milliseconds no_data_limit{60'000};
};

// Returns only on failure (the player's text), or after exit_process returned in tests.
Status install_launcher_update(const UpdateEnvironment& env, const UpdateRequest& request);

}  // namespace ironvale::update
