/*
 * Decides whether a client folder holds an unfinished download by walking it for .part files. The
 * answer is cached per normalized path key through UnfinishedDownloadCache.
 */
#include "clients/detection.h"
#include "clients/walk.h"
#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::clients {

bool scan_unfinished_download(const fs::path& dir) {
  bool unfinished = false;
  walk_tree(dir, [&](const fs::path& parent, const platform::DirEntry& entry) {
    // Names that are not valid text are skipped. For common.mpq.part, the sibling checked is
    // common.mpq in the same folder.
    if (!entry.valid_text || !ends_with(entry.name, ".part")) return true;
    const std::string_view stem = entry.name.substr(0, entry.name.size() - 5);
    std::error_code ec;
    // ".part" alone names the folder itself as its sibling: a folder is never a finished file.
    const auto sibling = stem.empty() ? platform::EntryInfo{platform::EntryKind::directory, 0}
                                      : platform::examine_entry(parent / path_from_utf8(stem), ec);
    if (ec) return true;  // an entry that cannot be read is skipped
    // A missing, zero-byte or non-file sibling marks the folder unfinished and stops the walk.
    if (sibling.kind != platform::EntryKind::file || sibling.size == 0) unfinished = true;
    return !unfinished;
  });
  return unfinished;
}

bool has_unfinished_download(UnfinishedDownloadCache& cache, const fs::path& dir) {
  const std::string key = settings::normalize_path_key(dir);
  // The time is taken before the scan, so the answer ages from the start of the walk.
  const auto now = UnfinishedDownloadCache::Clock::now();
  if (auto cached = cache.lookup(key, now)) return *cached;
  const bool answer = scan_unfinished_download(dir);
  cache.store(key, now, answer);
  return answer;
}

void forget_unfinished_download(UnfinishedDownloadCache& cache, const fs::path& dir) {
  cache.forget(settings::normalize_path_key(dir));
}

}  // namespace ironvale::clients
