#pragma once
// File facts the standard library does not expose portably.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/result.h"

namespace ironvale::platform {

namespace fs = std::filesystem;

// Writes a temporary sibling, flushes it to disk and renames it over `target`, so a crash
// or a full disk leaves either the old file or the new one, never a truncated mix. When
// `target` is a symbolic link, `at_link` says which is replaced: the file it leads to (the link
// stays, as a player's linked settings file should) or the link itself (a game client's files,
// where a link must never carry a write outside the client).
enum class AtLink { replace_its_target, replace_the_link };
Status write_file_atomic(const fs::path& target, std::string_view bytes,
                         AtLink at_link = AtLink::replace_its_target);

// Reads a whole file. On Windows the file is opened with every sharing mode, delete included,
// so another process may rename over it meanwhile.
Result<std::string> read_file(const fs::path& path);

// An exclusive lock on a lock file (created when missing), held until the object goes. Other
// processes asking for the same lock wait. flock on Linux, LockFileEx on Windows.
class FileLock {
 public:
  static Result<FileLock> acquire(const fs::path& lock_file);
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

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

// Identity of a file or folder on disk: device and inode, or volume serial and file index.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of what `path` leads to (links followed); nullopt when it cannot be opened.
std::optional<FileId> file_id(const fs::path& path);

// What a tree removal does with a real folder it is about to enter.
enum class FolderChoice {
  remove,  // empty it and delete it
  keep,    // leave it and everything below it untouched
  empty,   // delete what it holds (by the same rules) but leave the folder itself
};

struct TreeRules {
  // Asked for each entry directly inside the emptied folder, before anything else; true keeps
  // the entry untouched. Unset: nothing is kept by name.
  std::function<bool(const DirEntry& entry, const std::optional<FileId>& id)> keep_entry;
  // Asked for every real folder (never a link) once it is open, at any depth. Unset: remove.
  std::function<FolderChoice(const FileId& id)> folder;
  // Told of each folder left because `folder` answered keep.
  std::function<void(const fs::path& path)> kept;
};

struct TreeFailure {
  fs::path entry;       // the entry directly inside the emptied folder whose deletion failed
  bool directory = false;
  bool listing = false; // the emptied folder itself could not be opened or listed
  std::error_code error;
};

// Deletes what `dir` holds, following the rules. Every folder below `dir` is entered through a
// handle opened relative to its parent's handle that refuses links, so a folder swapped for a
// link between listing and entering is deleted as a link and never followed; read-only folders
// and files lose the attribute first. Stops at the first failure. `dir` itself stays.
std::optional<TreeFailure> empty_directory(const fs::path& dir, const TreeRules& rules);

// Deletes `path` with everything below it the same way (a link or a file is deleted alone).
std::error_code remove_tree(const fs::path& path);

bool is_access_denied(const std::error_code& ec);

// The operating system's description of an error, as UTF-8.
std::string error_text(const std::error_code& ec);

}  // namespace ironvale::platform
