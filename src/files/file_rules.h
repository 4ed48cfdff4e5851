#pragma once
// File rules shared by everything that writes or deletes inside a client folder from a
// manifest: downloads, optional packages, uninstall.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace ironvale::download {

namespace fs = std::filesystem;

// Joins a manifest's relative path below `target`. Only plain names pass: "..", ".", a root,
// a drive or share prefix and ':' (drive-relative names, NTFS streams) are refused with
// "Ruta insegura en manifest: {path}", so no manifest can reach outside the target.
Result<fs::path> safe_join_manifest_path(const fs::path& target, std::string_view path);

// Removes the read-only attribute when present; errors are ignored.
void clear_readonly(const fs::path& path);

// The player's text for a failed write: the access-denied advice, or the system's text.
std::string describe_write_error(const fs::path& path, const std::error_code& error);

}  // namespace ironvale::download
