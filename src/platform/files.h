#pragma once
// File facts the standard library does not expose portably.
#include <cstdint>
#include <filesystem>
#include <functional>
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

// What kind of entry a path names, never following a final link. On Windows every reparse
// point (symbolic link or junction) is a link, whether it points at a file or a folder.
enum class EntryKind { none, file, directory, link, other };

struct EntryInfo {
  EntryKind kind = EntryKind::none;
  std::uintmax_t size = 0;  // files only
};

// Examines `path` without following it. A path that does not exist gives kind none and no
// error; any other failure gives kind none and the error.
EntryInfo examine_entry(const fs::path& path, std::error_code& ec);

struct DirEntry {
  std::string_view name;                  // UTF-8; invalid sequences replaced
  bool valid_text = true;                 // false when the system name is not valid text
  EntryKind kind = EntryKind::file;       // from the listing itself where the system gives it
  const fs::path::value_type* native_name = nullptr;  // the exact name, to build paths
};

// Lists one folder, "." and ".." left out, in the order the file system returns the entries.
// `visit` returns false to stop early. Tens of thousands of entries are listed per client scan,
// so the kind comes from the listing and no entry is opened.
std::error_code list_directory(const fs::path& dir, const std::function<bool(const DirEntry&)>& visit);

// Removes a file or a link (a link to a folder is removed as a link; its target is untouched).
// Refuses a real folder.
std::error_code remove_entry(const fs::path& path);

// Removes an empty folder.
std::error_code remove_empty_directory(const fs::path& path);

// Renames `from` to `to`, never replacing an entry already at `to`.
std::error_code move_entry(const fs::path& from, const fs::path& to);

// True when both paths name the same file on disk (same volume and file id), whatever the
// spelling: case, short names or links.
bool same_file(const fs::path& a, const fs::path& b);

bool is_access_denied(const std::error_code& ec);

// The operating system's description of an error, as UTF-8.
std::string error_text(const std::error_code& ec);

}  // namespace ironvale::platform
