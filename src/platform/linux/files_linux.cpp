/*
 * Wraps POSIX calls for whole-file reads and writes, crash-durable replacement, an exclusive lock
 * file, permission-bit read-only flags, directory listing, moves and recursive deletion. Listings
 * give each name as raw bytes and as UTF-8 text, using sanitize_utf8 output where the bytes are
 * not valid. Deletion opens every folder by descriptor and works relative to it, so a link swapped
 * in during the walk is unlinked rather than followed. TreeRules callbacks can keep entries or
 * folders, and anything kept stops its parent folders from being removed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <vector>
#include <string>

#include "common/text.h"
#include "platform/files.h"

namespace ironvale::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

// write may accept fewer bytes than given, so the rest is resent; EINTR restarts the same piece.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}
}  // namespace

std::error_code write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  std::error_code ec = write_all(fd, bytes);
  // A write error takes precedence over a close error, but the descriptor is closed either way.
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

Result<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error_text(last_error()));
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which can overwrite errno.
      const auto ec = last_error();
      ::close(fd);
      return fail(error_text(ec));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<FileLock> FileLock::acquire(const fs::path& lock_file) {
  // O_NOFOLLOW refuses a lock path that is a symbolic link, and 0600 keeps a new lock file to its
  // owner; the lock lasts as long as the returned FileLock holds the descriptor.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(error_text(last_error()));
  // Blocks until no other holder remains; a signal interrupting the wait restarts it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const auto ec = last_error();
    ::close(fd);
    return fail(error_text(ec));
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));  // closing releases the lock
}

Status write_file_atomic(const fs::path& link_or_file, std::string_view bytes, AtLink at_link) {
  fs::path target = link_or_file;
  // With replace_its_target a link is resolved, so the file it points at is replaced and the link
  // stays; otherwise the rename replaces the link itself with a regular file.
  if (std::error_code ec; at_link == AtLink::replace_its_target && fs::is_symlink(fs::symlink_status(link_or_file, ec))) {
    target = fs::weakly_canonical(link_or_file, ec);
    if (ec) return fail(error_text(ec));
  }
  std::random_device rd;
  // The temporary file sits in the target's own folder so the rename stays on one file system;
  // e.g. /d/a.json gets /d/.a.json.<random>.tmp.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(rd()) + ".tmp");
  // O_EXCL fails instead of reusing a file that already has this name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error_text(last_error()));
  std::error_code ec = write_all(fd, bytes);
  // Flushed before the rename, so after a crash the name does not point at contents that never
  // reached the disk.
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
  // On any failure the temporary file is removed and the target keeps its old contents.
  if (ec) {
    ::unlink(temp.c_str());
    return fail(error_text(ec));
  }
  // Make the rename itself durable.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool has_readonly_attribute(const fs::path& path) {
  struct stat st {};
  // Links and paths that cannot be examined count as writable; read-only means no write bit at
  // all.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::error_code set_readonly_attribute(const fs::path& path, bool readonly) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  if (S_ISLNK(st.st_mode)) return {};  // links carry no permissions of their own
  mode_t mode = st.st_mode & 07777;
  // Setting clears all three write bits, clearing restores only the owner's: 0664 becomes 0444,
  // then 0644.
  mode = readonly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) return last_error();
  return {};
}

bool is_link_or_junction(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

namespace {
EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}
}  // namespace

// A missing path or missing parent folder gives a default EntryInfo with ec clear; other lstat
// failures set ec. Only regular files get a size.
EntryInfo examine_entry(const fs::path& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) ec = last_error();
    return {};
  }
  EntryInfo info{kind_of_mode(st.st_mode), 0};
  if (info.kind == EntryKind::file) info.size = static_cast<std::uintmax_t>(st.st_size);
  return info;
}

std::error_code list_directory(const fs::path& dir, const std::function<bool(const DirEntry&)>& visit) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return last_error();
  const int dfd = ::dirfd(d);
  std::error_code result;
  // Lives outside the loop so entry.name stays valid during visit; the next invalid name
  // overwrites it, so visit must copy what it keeps.
  std::string replaced;
  for (;;) {
    // readdir returns null both at the end and on error; only a set errno marks an error.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) result = last_error();
      break;
    }
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    DirEntry entry;
    entry.native_name = n;
    std::string_view raw(n);
    entry.valid_text = is_valid_utf8(raw);
    if (entry.valid_text) {
      entry.name = raw;
    } else {
      replaced = sanitize_utf8(raw);
      entry.name = replaced;
    }
    switch (e->d_type) {
      case DT_REG: entry.kind = EntryKind::file; break;
      case DT_DIR: entry.kind = EntryKind::directory; break;
      case DT_LNK: entry.kind = EntryKind::link; break;
      // Some file systems leave d_type unknown; the entry is then examined relative to the open
      // folder without following links, and skipped if that fails.
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished or unreadable
        entry.kind = kind_of_mode(st.st_mode);
        break;
      }
      default: entry.kind = EntryKind::other; break;
    }
    // visit returning false ends the listing early with no error.
    if (!visit(entry)) break;
  }
  ::closedir(d);
  return result;
}

std::error_code remove_entry(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

std::error_code remove_empty_directory(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

std::error_code move_entry(const fs::path& from, const fs::path& to) {
  // RENAME_NOREPLACE fails with EEXIST when to exists, without a separate check.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL or ENOSYS mean the flag is unsupported; any other error is returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  // stat follows links, so a link and its target count as the same file; any stat failure gives
  // false.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

struct Listed {
  std::string name;
  unsigned char type;
};

// Reads a folder through its handle (the handle stays open and usable).
std::error_code list_handle(int dfd, std::vector<Listed>& out) {
  // A duplicate is handed to fdopendir because closedir closes that descriptor; rewinddir then
  // restarts at the first entry even if dfd was read before.
  const int copy = ::fcntl(dfd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return last_error();
  DIR* d = ::fdopendir(copy);
  if (!d) {
    const auto ec = last_error();
    ::close(copy);
    return ec;
  }
  ::rewinddir(d);
  std::error_code result;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) result = last_error();
      break;
    }
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    out.push_back({n, e->d_type});
  }
  ::closedir(d);
  return result;
}

// Closes its descriptor on scope exit, so every early return in the walk releases it.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code remove_contents(int dfd, const fs::path& shown, const TreeRules& rules, bool& kept_any);

// Deletes the entry `name` of the folder open as `parent`. Only a real folder is entered; a
// link (even one that replaced a folder a moment ago) or a file is unlinked itself.
std::error_code remove_at(int parent, const std::string& name, const fs::path& shown, const TreeRules& rules,
                          bool& kept_any) {
  // This opens name only if it is a real folder at this moment; a link fails with ELOOP and a file
  // with ENOTDIR, and both are then unlinked directly. An entry that is already gone counts as
  // done.
  Fd dir{::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) {
    if (errno == ENOENT) return {};
    if (errno != ENOTDIR && errno != ELOOP) return last_error();
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return last_error();
    return {};
  }
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return last_error();
  const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // The rule receives the device and inode of the folder actually opened; without a rule every
  // folder is removed.
  const FolderChoice choice = rules.folder ? rules.folder(id) : FolderChoice::remove;
  if (choice == FolderChoice::keep) {
    kept_any = true;
    if (rules.kept) rules.kept(shown);
    return {};
  }
  // Entries of a folder without write permission cannot be deleted: it gets it back first.
  if ((st.st_mode & S_IWUSR) == 0) (void)::fchmod(dir.fd, (st.st_mode & 07777) | S_IWUSR);
  bool inner_kept = false;
  if (auto ec = remove_contents(dir.fd, shown, rules, inner_kept)) return ec;
  // FolderChoice::empty clears the contents but keeps the folder; anything kept inside also keeps
  // it, and kept_any carries that up to each parent.
  if (choice == FolderChoice::empty || inner_kept) {
    kept_any = true;
    return {};
  }
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return last_error();
  return {};
}

std::error_code remove_contents(int dfd, const fs::path& shown, const TreeRules& rules, bool& kept_any) {
  std::vector<Listed> entries;
  // Listing completes before any deletion, so removals do not disturb the directory stream; each
  // level of the tree holds one open descriptor.
  if (auto ec = list_handle(dfd, entries)) return ec;
  for (const auto& e : entries)
    if (auto ec = remove_at(dfd, e.name, shown / e.name, rules, kept_any)) return ec;
  return {};
}

}  // namespace

std::optional<TreeFailure> empty_directory(const fs::path& dir, const TreeRules& rules) {
  // The emptied folder is the one its path leads to; everything below it is entered without
  // following links.
  Fd top{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (top.fd < 0) return TreeFailure{dir, true, true, last_error()};
  std::vector<Listed> entries;
  if (auto ec = list_handle(top.fd, entries)) return TreeFailure{dir, true, true, ec};
  for (const auto& e : entries) {
    const fs::path path = dir / e.name;
    struct stat st {};
    const bool known = ::fstatat(top.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // An entry gone since the listing is skipped; other fstatat failures leave it as
    // EntryKind::other with no FileId.
    if (!known && errno == ENOENT) continue;
    const bool is_dir = known && S_ISDIR(st.st_mode);
    if (rules.keep_entry) {
      DirEntry entry;
      std::string replaced;
      entry.valid_text = is_valid_utf8(e.name);
      if (!entry.valid_text) replaced = sanitize_utf8(e.name);
      entry.name = entry.valid_text ? std::string_view(e.name) : std::string_view(replaced);
      entry.native_name = e.name.c_str();
      entry.kind = !known ? EntryKind::other : kind_of_mode(st.st_mode);
      std::optional<FileId> id;
      if (known) id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      // keep_entry judges only entries directly inside dir; deeper levels see only rules.folder.
      if (rules.keep_entry(entry, id)) continue;
    }
    bool kept = false;
    // The first failure ends the walk and reports that entry's path and whether it was a folder.
    if (auto ec = remove_at(top.fd, e.name, path, rules, kept)) return TreeFailure{path, is_dir, false, ec};
  }
  return std::nullopt;
}

std::error_code remove_tree(const fs::path& path) {
  // A path ending in a separator, such as "a/b/", has an empty filename and is refused.
  if (path.filename().empty()) return std::make_error_code(std::errc::invalid_argument);
  // Working from the parent's descriptor puts the last component through the same O_NOFOLLOW
  // check, so a link there is unlinked, not followed.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Fd dir{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return last_error();
  bool kept = false;
  return remove_at(dir.fd, path.filename().string(), path, TreeRules{}, kept);
}

bool is_access_denied(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace ironvale::platform
