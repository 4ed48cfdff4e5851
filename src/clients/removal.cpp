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

std::error_code remove_tree(const fs::path& dir) { return platform::remove_tree(dir); }

}  // namespace ironvale::clients
