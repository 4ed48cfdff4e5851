#pragma once
// The launcher's own folders, the rules for paths the page sends, and the managed-folder test.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_rules.h"
#include "common/result.h"
#include "platform/context.h"

namespace ironvale::settings {

namespace fs = std::filesystem;
class ConfigStore;

inline constexpr std::string_view kWriteTestFile = ".ironvale-write-test.tmp";

Result<fs::path> resolve_launcher_dir(const platform::Context& context);
Status ensure_writable_dir(const fs::path& dir);
Result<fs::path> resolve_install_root(const platform::Context& context);
// The per-user fallback: local AppData + "Ironvale Launcher".
std::optional<fs::path> local_fallback_dir(const platform::Context& context);

Result<fs::path> validate_absolute_path(std::string_view text);
std::string normalize_path_key(const fs::path& path);

// Ordered, without ASCII-case duplicates: the three client folders, the executable
// folder, the fixed fallback and the per-user fallback.
std::vector<fs::path> managed_roots(const platform::Context& context, ConfigStore& config);
bool is_managed_client_dir(const platform::Context& context, ConfigStore& config, const fs::path& dir);

std::string access_denied_text(const fs::path& path);

}  // namespace ironvale::settings
