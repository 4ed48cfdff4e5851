/*
 * Trees are deleted depth first, and each folder is listed in full before any of its entries is
 * removed.
 */
#include "clients/removal.h"

#include <string>
#include <vector>

#include "files/file_rules.h"
#include "platform/files.h"

namespace ironvale::clients {

std::error_code remove_file_entry(const fs::path& path) {
  std::error_code ec;
  const auto info = platform::examine_entry(path, ec);
  if (ec) return ec;
  // A link's attribute change could reach its target; links are removed as they are.
  if (info.kind != platform::EntryKind::link) download::clear_readonly(path);
  return platform::remove_entry(path);
}

std::error_code remove_tree(const fs::path& dir) {
  // Only entries of kind directory are entered. A link, even one to a folder, goes through
  // remove_file_entry.
  std::vector<std::pair<fs::path::string_type, platform::EntryKind>> entries;
  if (auto ec = platform::list_directory(dir, [&](const platform::DirEntry& e) {
        entries.emplace_back(e.native_name, e.kind);
        return true;
      }))
    return ec;
  for (const auto& [name, kind] : entries) {
    const fs::path path = dir / name;
    const auto ec = kind == platform::EntryKind::directory ? remove_tree(path) : remove_file_entry(path);
    if (ec) return ec;
  }
  // The folder's own read-only attribute is cleared last, once the folder is empty, just before it
  // is removed.
  download::clear_readonly(dir);
  return platform::remove_empty_directory(dir);
}

}  // namespace ironvale::clients
