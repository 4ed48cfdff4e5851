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
// a drive or share prefix, ':' (drive-relative names, NTFS streams), control characters and
// names ending in a dot or a space are refused with "Ruta insegura en manifest: {path}", so no
// manifest can reach outside the target.
Result<fs::path> safe_join_manifest_path(const fs::path& target, std::string_view path);

// "Ruta insegura en manifest: {path}", also for a path that passes the name rules but leads
// through a link.
std::unexpected<std::string> unsafe_manifest_path(std::string_view path);

// Removes the read-only attribute when present; errors are ignored.
void clear_readonly(const fs::path& path);

// The player's text for a failed write: the file is in use by another program, the
// access-denied advice, or the system's text.
std::string describe_write_error(const fs::path& path, const std::error_code& error);

}  // namespace ironvale::download
