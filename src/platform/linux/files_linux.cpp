#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "common/text.h"
#include "platform/files.h"

namespace ironvale::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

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
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  std::random_device rd;
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(rd()) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(error_text(last_error()));
  std::error_code ec = write_all(fd, bytes);
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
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
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::error_code set_readonly_attribute(const fs::path& path, bool readonly) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  if (S_ISLNK(st.st_mode)) return {};  // links carry no permissions of their own
  mode_t mode = st.st_mode & 07777;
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
  std::string replaced;
  for (;;) {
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
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished or unreadable
        entry.kind = kind_of_mode(st.st_mode);
        break;
      }
      default: entry.kind = EntryKind::other; break;
    }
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
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_access_denied(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace ironvale::platform
