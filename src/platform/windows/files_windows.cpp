/*
 * Reads, writes, locks, inspects, lists and removes files on Windows, reporting failures as
 * std::error_code or Result. Only symbolic links and junctions count as links, found by reparse
 * tag, and removal never follows them. Tree removal opens each entry relative to an already open
 * parent folder with NtCreateFile, reads its facts from that handle and deletes through it, so a
 * name swapped between listing and deletion cannot redirect the delete. TreeRules callbacks let
 * empty_directory keep chosen entries or folders. write_file_atomic writes a temporary sibling and
 * renames it over the target.
 */
#include <windows.h>
#include <winternl.h>

#include <optional>
#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/reparse.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {
// Must be called right after the failing call, before anything else can overwrite the thread's
// last error.
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// WriteFile takes a DWORD count, so bytes go in pieces of at most 1 GiB (1u << 30); a 3 GiB buffer
// takes three calls, and a short write continues from where its count left off.
std::error_code write_handle(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return {};
}
}  // namespace

// CREATE_ALWAYS truncates an existing file; others may read but not write while it is open. A
// write error still closes the handle, leaving the file partly written.
std::error_code write_file(const fs::path& path, std::string_view bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::error_code ec = write_handle(h, bytes);
  CloseHandle(h);
  return ec;
}

Result<std::string> read_file(const fs::path& path) {
  // Sharing read, write and delete lets the file be read while another program has it open for
  // writing.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  std::string out;
  std::vector<char> buffer(64 * 1024);
  // Reads 64 KiB at a time until ReadFile returns zero bytes, which is end of file for a
  // synchronous handle.
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      const auto ec = last_error();
      CloseHandle(h);
      return fail(error_text(ec));
    }
    if (n == 0) break;
    out.append(buffer.data(), n);
  }
  CloseHandle(h);
  return out;
}

// Opens or creates the lock file and locks its first byte exclusively; without
// LOCKFILE_FAIL_IMMEDIATELY the call waits until another holder lets go.
Result<FileLock> FileLock::acquire(const fs::path& lock_file) {
  HANDLE h = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    const auto ec = last_error();
    CloseHandle(h);
    return fail(error_text(ec));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(h));
}

FileLock::~FileLock() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

// With replace_its_target, a link is resolved to the real file so the new content lands there and
// the link stays; otherwise the rename lands on the given path itself.
Status write_file_atomic(const fs::path& link_or_file, std::string_view bytes, AtLink at_link) {
  fs::path target = link_or_file;
  if (std::error_code ec; at_link == AtLink::replace_its_target && is_link_or_junction(link_or_file)) {
    target = fs::weakly_canonical(link_or_file, ec);
    if (ec) return fail(error_text(ec));
  }
  std::random_device rd;
  // The temporary file sits in the target's folder so the final move is a rename on one volume,
  // e.g. settings.json gets .settings.json.123456789.tmp; the random number keeps concurrent
  // writers apart.
  const fs::path temp = target.parent_path() / (L"." + target.filename().wstring() + L"." + std::to_wstring(rd()) + L".tmp");
  // CREATE_NEW fails rather than reuse an existing file, and share mode 0 keeps anyone else from
  // opening it while it is written.
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  std::error_code ec = write_handle(h, bytes);
  // Flushing before the rename puts the new content on disk before it takes the name;
  // MOVEFILE_WRITE_THROUGH makes the rename itself wait for the disk.
  if (!ec && !FlushFileBuffers(h)) ec = last_error();
  CloseHandle(h);
  if (!ec && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ec = last_error();
  // On any failure the temporary file is deleted and the target keeps its old content.
  if (ec) {
    DeleteFileW(temp.c_str());
    return fail(error_text(ec));
  }
  return {};
}

bool has_readonly_attribute(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

std::error_code set_readonly_attribute(const fs::path& path, bool readonly) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
  // Changes only the read-only bit and skips the call when the bit is already as wanted.
  const DWORD wanted = readonly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (wanted != attrs && !SetFileAttributesW(path.c_str(), wanted)) return last_error();
  return {};
}

namespace {
// The reparse tag of the entry itself (0 when it has none or it cannot be read).
DWORD reparse_tag_of(const fs::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself rather than its target, and
  // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FILE_ATTRIBUTE_TAG_INFO info{};
  const BOOL ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
  CloseHandle(h);
  return ok && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
}

// Only symbolic links and junctions are links; a folder or file that is another kind of
// reparse point (a cloud placeholder, a deduplicated file) is what it looks like.
bool is_link_attributes(DWORD attrs, DWORD tag) { return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_reparse_tag(tag); }
}  // namespace

// A missing or unreadable path is not a link.
bool is_link_or_junction(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && is_link_attributes(attrs, reparse_tag_of(path));
}

namespace {
// Links are checked first, so a junction, which also carries the directory attribute, is reported
// as a link; device entries are other.
EntryKind kind_of_attributes(DWORD attrs, DWORD tag) {
  if (is_link_attributes(attrs, tag)) return EntryKind::link;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::file;
}

// Codes that examine_entry treats as nothing being there rather than as a failure.
bool is_not_found(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME || code == ERROR_DIRECTORY;
}

// UTF-8 of a UTF-16 name; false when the name holds unpaired surrogates (not valid text).
bool narrow_checked(const wchar_t* name, std::string& out) {
  const int len = static_cast<int>(wcslen(name));
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, len, nullptr, 0, nullptr, nullptr);
  bool valid = true;
  // The strict size query fails on unpaired surrogates; the name is then converted again without
  // the check, so the caller still gets text.
  if (n == 0 && len > 0) {
    valid = false;
    n = WideCharToMultiByte(CP_UTF8, 0, name, len, nullptr, 0, nullptr, nullptr);
  }
  out.resize(static_cast<size_t>(n));
  if (n > 0) WideCharToMultiByte(CP_UTF8, valid ? WC_ERR_INVALID_CHARS : 0, name, len, out.data(), n, nullptr, nullptr);
  return valid;
}
}  // namespace

// A missing entry returns a default EntryInfo with ec clear; other failures set ec. Size is filled
// only for files.
EntryInfo examine_entry(const fs::path& path, std::error_code& ec) {
  ec.clear();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (!is_not_found(code)) ec = {static_cast<int>(code), std::system_category()};
    return {};
  }
  // The tag costs a second open, so it is read only when the reparse attribute is set.
  const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag_of(path) : 0;
  EntryInfo info{kind_of_attributes(data.dwFileAttributes, tag), 0};
  if (info.kind == EntryKind::file)
    info.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

std::error_code list_directory(const fs::path& dir, const std::function<bool(const DirEntry&)>& visit) {
  std::wstring pattern = dir.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  // FindExInfoBasic skips the short 8.3 name and FIND_FIRST_EX_LARGE_FETCH asks for bigger
  // batches.
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};  // a folder without entries
    return {static_cast<int>(code), std::system_category()};
  }
  std::error_code result;
  std::string name;
  for (;;) {
    const wchar_t* n = data.cFileName;
    // Skips only . and ..; other names starting with a dot are passed on.
    if (!(n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0')))) {
      DirEntry entry;
      entry.native_name = n;
      entry.valid_text = narrow_checked(n, name);
      entry.name = name;
      // With the reparse attribute, the listing carries the entry's tag in dwReserved0.
      entry.kind = kind_of_attributes(data.dwFileAttributes, data.dwReserved0);
      // visit returning false ends the listing early without an error.
      if (!visit(entry)) break;
    }
    if (!FindNextFileW(h, &data)) {
      const DWORD code = GetLastError();
      // Running out of entries is the normal end; any other error is returned after the entries
      // already visited.
      if (code != ERROR_NO_MORE_FILES) result = {static_cast<int>(code), std::system_category()};
      break;
    }
  }
  FindClose(h);
  return result;
}

// An entry without the directory attribute, including a link to a file, is deleted by name, which
// removes the link and not its target.
std::error_code remove_entry(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    // A junction or a folder link is removed as a link; a real folder is refused.
    if (!is_link_attributes(attrs, reparse_tag_of(path))) return std::make_error_code(std::errc::is_a_directory);
    if (!RemoveDirectoryW(path.c_str())) return last_error();
    return {};
  }
  if (!DeleteFileW(path.c_str())) return last_error();
  return {};
}

// Fails on a folder that still has entries, so it never removes contents.
std::error_code remove_empty_directory(const fs::path& path) {
  if (!RemoveDirectoryW(path.c_str())) return last_error();
  return {};
}

std::error_code move_entry(const fs::path& from, const fs::path& to) {
  // With no flags the move fails when to exists and does not copy across volumes.
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return last_error();
  return {};
}

namespace {
// Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed, so the identity is that of its target;
// FILE_FLAG_BACKUP_SEMANTICS lets folders be opened.
bool file_identity(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok;
}
}  // namespace

// The same volume serial and 64-bit file index mean the same file, even when reached by different
// names or links; if either open fails the answer is false.
bool same_file(const fs::path& a, const fs::path& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!file_identity(a, ia) || !file_identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<FileId> file_id(const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file_identity(path, info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

// Owns one handle and closes it on destruction; both null, as NtCreateFile leaves it, and
// INVALID_HANDLE_VALUE count as empty. Copying is deleted so each handle has one owner.
struct OwnedHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  void reset() {
    if (valid()) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// Turns an NTSTATUS into a Win32 code so callers compare against the same ERROR_ values as the
// rest of this code.
std::error_code nt_error(NTSTATUS status) {
  return {static_cast<int>(RtlNtStatusToDosError(status)), std::system_category()};
}

// Opens the entry `name` of the folder `parent` itself: a link or junction is opened as the
// link, never as what it points at.
std::error_code open_relative(HANDLE parent, const std::wstring& name, bool folder, OwnedHandle& out) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  // The name is looked up inside parent, not as a full path, so renaming folders higher up cannot
  // change which entry is reached; OBJ_CASE_INSENSITIVE matches normal Windows naming.
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  // DELETE and FILE_WRITE_ATTRIBUTES are what delete_by_handle needs later; FILE_LIST_DIRECTORY is
  // asked for only when the folder will be listed.
  ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  if (folder) access |= FILE_LIST_DIRECTORY;
  // FILE_OPEN only opens an existing entry; FILE_OPEN_REPARSE_POINT keeps a link from being
  // followed, and FILE_OPEN_FOR_BACKUP_INTENT lets folders be opened.
  const NTSTATUS status = NtCreateFile(&h, access, &attributes, &io, nullptr, 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                       FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                           FILE_OPEN_FOR_BACKUP_INTENT,
                                       nullptr, 0);
  // Negative NTSTATUS values are errors; success and informational values are not.
  if (status < 0) return nt_error(status);
  out.h = h;
  return {};
}

struct HandleFacts {
  DWORD attributes = 0;
  DWORD tag = 0;
  FileId id;
};

// Fills attributes and the volume-plus-index identity; the tag stays 0 when there is no reparse
// attribute or it cannot be read.
std::error_code facts_of(HANDLE h, HandleFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return last_error();
  facts.attributes = info.dwFileAttributes;
  facts.id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  facts.tag = 0;
  if (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) facts.tag = tag.ReparseTag;
  }
  return {};
}

bool is_link(const HandleFacts& facts) {
  return (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_reparse_tag(facts.tag);
}

// Deletes through the handle itself, whatever name the entry has by now.
std::error_code delete_by_handle(HANDLE h, DWORD attributes) {
  // A read-only entry cannot be marked for deletion, so the bit is cleared first; when it was the
  // only attribute FILE_ATTRIBUTE_NORMAL is written, since zero in FILE_BASIC_INFO leaves
  // attributes unchanged. Its result is not checked; the disposition call reports any failure.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) ? (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})
                                                                         : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  }
  // Marks the entry for deletion; it goes away once the last handle to it is closed.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return last_error();
  return {};
}

struct Listed {
  std::wstring name;
  DWORD attributes = 0;
  DWORD tag = 0;  // with the reparse attribute, the listing's EaSize holds the entry's tag
};

// Reads the open folder's entries in 64 KiB batches until none remain; the first call uses the
// restart class so the scan begins at the top.
std::error_code list_handle(HANDLE dir, std::vector<Listed>& out) {
  std::vector<unsigned char> buffer(64 * 1024);
  bool first = true;
  for (;;) {
    if (!GetFileInformationByHandleEx(dir, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                      buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return {};
      return {static_cast<int>(code), std::system_category()};
    }
    first = false;
    // Entries in a batch are packed back to back; a NextEntryOffset of 0 marks the last.
    for (auto* p = buffer.data();;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
      // FileNameLength is in bytes and the name has no terminator.
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        out.push_back({std::move(name), info->FileAttributes,
                       (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0});
      if (info->NextEntryOffset == 0) break;
      p += info->NextEntryOffset;
    }
  }
}

std::error_code remove_contents(HANDLE dir, const fs::path& shown, const TreeRules& rules, bool& kept_any);

// Removes one listed entry under parent: non-folders and links are deleted as themselves, real
// folders are emptied depth first and then deleted, subject to rules.folder. kept_any turns true
// when anything is kept, which keeps every folder above it too.
std::error_code remove_at(HANDLE parent, const Listed& listed, const fs::path& shown, const TreeRules& rules,
                          bool& kept_any) {
  const std::wstring& name = listed.name;
  OwnedHandle h;
  if (auto ec = open_relative(parent, name, false, h)) {
    // An entry gone since the listing counts as removed.
    if (ec.value() == ERROR_FILE_NOT_FOUND || ec.value() == ERROR_PATH_NOT_FOUND) return {};
    return ec;
  }
  HandleFacts facts;
  if (auto ec = facts_of(h.h, facts)) return ec;
  // Listed as a link but opened as what it leads to: the system followed it (Wine does with
  // Unix links). Deleting or entering through that handle would reach outside; refuse instead.
  const bool listed_link = (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_reparse_tag(listed.tag);
  if (listed_link && !is_link(facts)) return {static_cast<int>(ERROR_CANT_ACCESS_FILE), std::system_category()};
  if (!(facts.attributes & FILE_ATTRIBUTE_DIRECTORY) || is_link(facts)) return delete_by_handle(h.h, facts.attributes);
  // A real folder: opened again with listing rights, and it must still be the same folder.
  OwnedHandle folder;
  // A second open of the same name; if a different folder took the name in between, the ids differ
  // and the call returns busy instead of emptying the wrong folder.
  if (auto ec = open_relative(parent, name, true, folder)) return ec;
  HandleFacts again;
  if (auto ec = facts_of(folder.h, again)) return ec;
  if (!(again.id == facts.id)) return std::make_error_code(std::errc::device_or_resource_busy);
  // From here only the handle with listing rights is used.
  h.reset();
  // Without a folder rule every folder is removed; keep skips it whole, and empty removes its
  // contents but leaves the folder.
  const FolderChoice choice = rules.folder ? rules.folder(facts.id) : FolderChoice::remove;
  if (choice == FolderChoice::keep) {
    kept_any = true;
    if (rules.kept) rules.kept(shown);
    return {};
  }
  bool inner_kept = false;
  if (auto ec = remove_contents(folder.h, shown, rules, inner_kept)) return ec;
  // A folder that kept anything inside must stay, and kept_any passes that up to its parent.
  if (choice == FolderChoice::empty || inner_kept) {
    kept_any = true;
    return {};
  }
  // Deleted through the handle that was checked, using the attributes read from it.
  return delete_by_handle(folder.h, again.attributes);
}

// Lists the whole folder before removing anything, so deletions do not disturb the listing; stops
// at the first error.
std::error_code remove_contents(HANDLE dir, const fs::path& shown, const TreeRules& rules, bool& kept_any) {
  std::vector<Listed> entries;
  if (auto ec = list_handle(dir, entries)) return ec;
  for (const auto& e : entries)
    if (auto ec = remove_at(dir, e, shown / e.name, rules, kept_any)) return ec;
  return {};
}

// Opens a folder by path with listing rights; FILE_FLAG_BACKUP_SEMANTICS is needed to open a
// folder at all, and a link at dir is followed here.
HANDLE open_folder_path(const fs::path& dir) {
  return CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// Removes the contents of dir but not dir itself. Each top entry is first probed to learn its kind
// and id for rules.keep_entry, and kept entries are skipped. Returns the first failure with its
// path, or nullopt when every entry was handled.
std::optional<TreeFailure> empty_directory(const fs::path& dir, const TreeRules& rules) {
  OwnedHandle top(open_folder_path(dir));
  if (!top.valid()) return TreeFailure{dir, true, true, last_error()};
  std::vector<Listed> entries;
  if (auto ec = list_handle(top.h, entries)) return TreeFailure{dir, true, true, ec};
  std::string name;
  for (const auto& e : entries) {
    const fs::path path = dir / e.name;
    OwnedHandle probe;
    std::optional<FileId> id;
    HandleFacts facts;
    bool known = false;
    // A failed probe leaves known false, so the entry is shown as other and passed without an id.
    if (!open_relative(top.h, e.name, false, probe) && !facts_of(probe.h, facts)) {
      known = true;
      id = facts.id;
    }
    // The probe is closed before remove_at opens the entry again.
    probe.reset();
    const bool is_dir = known && (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(facts);
    if (rules.keep_entry) {
      DirEntry entry;
      entry.native_name = e.name.c_str();
      entry.valid_text = narrow_checked(e.name.c_str(), name);
      entry.name = name;
      entry.kind = !known ? EntryKind::other : is_dir ? EntryKind::directory : is_link(facts) ? EntryKind::link : EntryKind::file;
      if (rules.keep_entry(entry, id)) continue;
    }
    bool kept = false;
    // The folder flag comes from the probe, so an entry that could not be probed is reported as
    // not a folder.
    if (auto ec = remove_at(top.h, e, path, rules, kept)) return TreeFailure{path, is_dir, false, ec};
  }
  return std::nullopt;
}

std::error_code remove_tree(const fs::path& path) {
  if (path.filename().empty()) return std::make_error_code(std::errc::invalid_argument);
  // A bare name such as cache is opened relative to the current folder.
  OwnedHandle parent(open_folder_path(path.has_parent_path() ? path.parent_path() : fs::path(L".")));
  if (!parent.valid()) return last_error();
  bool kept = false;
  const DWORD attrs = GetFileAttributesW(path.c_str());
  // The top entry gets its path-based attributes and tag so remove_at can spot a link that its
  // handle open followed; a missing entry gets 0, and remove_at then returns success when the open
  // reports not found.
  const Listed top{path.filename().wstring(), attrs == INVALID_FILE_ATTRIBUTES ? 0 : attrs,
                   (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) ? reparse_tag_of(path) : 0};
  // Empty TreeRules: nothing is kept and every folder is removed.
  return remove_at(parent.h, top, path, TreeRules{}, kept);
}

// System codes are compared directly; other categories go through std::errc comparison.
bool is_access_denied(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return ec.value() == ERROR_ACCESS_DENIED || ec.value() == ERROR_WRITE_PROTECT;
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// System-category codes get the Windows message text, others their own message.
std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::system_message(static_cast<DWORD>(ec.value()));
  return ec.message();
}

}  // namespace ironvale::platform
