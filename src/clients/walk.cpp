/*
 * Walks a folder tree depth first without recursion: an explicit stack holds folders still to
 * list, sub-folders are pushed rather than visited, and every other entry goes to `visit`, whose
 * false answer ends the walk. find_files_named uses it to collect every entry whose name matches
 * ignoring ASCII case.
 */
#include "clients/walk.h"

#include <vector>

#include "clients/detection.h"
#include "common/text.h"

namespace ironvale::clients {

void walk_tree(const fs::path& root, const std::function<bool(const fs::path& dir, const platform::DirEntry&)>& visit) {
  std::vector<fs::path> stack{root};
  bool stop = false;
  while (!stack.empty() && !stop) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    (void)platform::list_directory(dir, [&](const platform::DirEntry& entry) {
      if (entry.kind == platform::EntryKind::directory) {
        stack.push_back(dir / entry.native_name);
        return true;
      }
      if (!visit(dir, entry)) stop = true;
      return !stop;
    });
  }
}

std::vector<fs::path> find_files_named(const fs::path& root, std::string_view name) {
  std::vector<fs::path> found;
  walk_tree(root, [&](const fs::path& dir, const platform::DirEntry& entry) {
    if (iequals_ascii(entry.name, name)) found.push_back(dir / entry.native_name);
    return true;
  });
  return found;
}

}  // namespace ironvale::clients
