#pragma once
// What the launcher changes in client folders: uninstall, optional-package preparation and the
// move of an old Cataclysm install out of the launcher folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "clients/detection.h"
#include "common/json.h"
#include "common/result.h"

namespace ironvale::clients {

// Empties the client folder of `game`, sparing uninstallers and the running executable.
Status uninstall_client_files(const ClientSources& sources, std::string_view game);

// True for entries an uninstall never deletes by name: "uninstall" anywhere, or "unins" at the
// start of a name of 5 characters or more (ASCII case ignored).
bool is_uninstaller_name(std::string_view name);

struct OptionalPackageState {
  bool installed = false;
  std::optional<fs::path> gamePath;
  std::vector<std::string> matchedPaths;
};
Json to_json(const OptionalPackageState& state);

Result<OptionalPackageState> optional_package_state(const ClientSources& sources, std::string_view game,
                                                    const std::vector<std::string>& detection_paths,
                                                    const std::optional<std::string>& install_marker);

// Chooses and checks the client folder a package goes into and deletes its cleanup paths.
Result<fs::path> prepare_optional_package_install(const ClientSources& sources, std::string_view game,
                                                  const std::optional<std::string>& target_dir,
                                                  const std::vector<std::string>& cleanup_paths);

// Names of entries of an old client lying directly in the launcher folder.
bool is_legacy_client_entry(std::string_view name);

// The machine-facing parts of the migration, replaceable where a test must make a move fail.
struct MigrationHooks {
  std::function<std::error_code(const fs::path& from, const fs::path& to)> move;
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<void(std::string_view line)> diagnostic;  // one line, without the line feed
};
MigrationHooks default_migration_hooks();

// Moves an old client's entries from `launcher_dir` into its "Cataclysm" sub-folder and points
// gamePath there.
Status migrate_legacy_layout(settings::ConfigStore& config, const fs::path& launcher_dir, const MigrationHooks& hooks = default_migration_hooks());

// The start-up run: resolves the launcher folder and migrates it. Meant for a thread of its
// own; it never throws and reports nothing (only "[migrate]" lines on standard error).
void run_startup_migration(const platform::Context& context, settings::ConfigStore& config) noexcept;

}  // namespace ironvale::clients
