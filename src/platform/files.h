#pragma once
// File facts the standard library does not expose portably.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/result.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

// Writes a temporary sibling, flushes it to disk and renames it over `target`, so a crash
// or a full disk leaves either the old file or the new one, never a truncated mix.
Status write_file_atomic(const fs::path& target, std::string_view bytes);

// Creates or truncates `path` and writes `bytes` in one go.
std::error_code write_file(const fs::path& path, std::string_view bytes);

// The read-only attribute (Windows) or the absence of any write permission bit (Linux).
bool has_readonly_attribute(const fs::path& path);
std::error_code set_readonly_attribute(const fs::path& path, bool readonly);

// A symbolic link, or on Windows any reparse point (junctions included).
bool is_link_or_junction(const fs::path& path);

bool is_access_denied(const std::error_code& ec);

// The operating system's description of an error, as UTF-8.
std::string error_text(const std::error_code& ec);

}  // namespace ironvale::platform
