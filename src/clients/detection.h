#pragma once
// Where each expansion's client lives, whether it is installed, complete and managed, and which
// executable starts it. Only the settings and the disk are consulted.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/unfinished.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/context.h"
#include "settings/config.h"

namespace ironvale::clients {

namespace fs = std::filesystem;

// What the client routines read: the machine, the settings file and the process-wide cache of
// unfinished-download answers.
struct ClientSources {
  const platform::Context& context;
  settings::ConfigStore& config;
  UnfinishedDownloadCache& unfinished;
};

inline constexpr std::string_view kNoExecutableText =
    "No se encontro Wow.exe, Wow-64.exe ni Wow64.exe en la carpeta seleccionada.";

// Depth-first walk with a stack of folders: one folder listed at a time in the file system's
// order, sub-folders pushed, the last pushed listed next; links are not followed. Folders that
// cannot be listed are skipped. Returns every non-folder entry named `name` (ASCII case ignored).
std::vector<fs::path> find_files_named(const fs::path& root, std::string_view name);

// Wow-64.exe, Wow64.exe or Wow.exe directly in `dir`, else the first found below it.
Result<fs::path> find_client_executable(const fs::path& dir);

// The executable to start in a configured client folder.
Result<fs::path> client_launch_executable(const fs::path& dir, std::string_view game);

// A setting's folder: trimmed, empty meaning unset.
std::optional<fs::path> configured_dir(std::string_view setting);

// True only when `other` is present and both path keys are equal.
bool same_client_dir(const fs::path& dir, const std::optional<fs::path>& other);

// The folders where a Cataclysm client is looked for, in order.
std::vector<fs::path> cata_candidate_dirs(const platform::Context& context, const settings::LauncherConfig& config);
std::optional<fs::path> resolve_cata_client_dir(const platform::Context& context,
                                                const settings::LauncherConfig& config);
std::optional<fs::path> resolve_client_dir(const platform::Context& context, const settings::LauncherConfig& config,
                                           std::string_view game);

// True when a ".part" file below `dir` still lacks its finished, non-empty sibling. Answers
// are cached per folder for 10 seconds; scan_unfinished_download always walks.
bool has_unfinished_download(UnfinishedDownloadCache& cache, const fs::path& dir);
bool scan_unfinished_download(const fs::path& dir);
// Drops the cached answer of `dir`, so the next question walks the folder again. The download
// job calls it for its target folder when it starts and when it ends.
void forget_unfinished_download(UnfinishedDownloadCache& cache, const fs::path& dir);

// The files a complete client of `game` must hold, relative, forward slashes.
const std::vector<std::string_view>& required_client_files(std::string_view game);
// Required files that are not regular files, then "Wow.exe" when its size is wrong (cata, wotlk).
std::vector<std::string> missing_client_files(const fs::path& dir, std::string_view game);

struct ClientInstallState {
  bool installed = false;
  std::optional<fs::path> gamePath;
  bool complete = false;
  bool managed = false;
};

struct ClientRepairState {
  bool installed = false;
  std::optional<fs::path> gamePath;
  bool repairRequired = false;
  std::vector<std::string> missingFiles;
  bool managed = false;
};

Json to_json(const ClientInstallState& state);
Json to_json(const ClientRepairState& state);

ClientInstallState client_install_state(const ClientSources& sources, std::string_view game);
ClientRepairState client_repair_state(const ClientSources& sources, std::string_view game);

}  // namespace ironvale::clients
