#pragma once
// Deletion inside a client folder that never leaves it: links and junctions are removed as
// links and never followed, so a link to a folder elsewhere cannot take that folder with it.
#include <filesystem>
#include <system_error>

namespace ironvale::clients {

namespace fs = std::filesystem;

// Deletes a file or a link; a file's read-only attribute is cleared first.
std::error_code remove_file_entry(const fs::path& path);

// Deletes a folder with everything below it, entering no link; stops at the first entry that
// cannot be deleted and returns that error (what was deleted before stays deleted).
std::error_code remove_tree(const fs::path& dir);

}  // namespace ironvale::clients
