#include <windows.h>

#include <random>

#include "platform/files.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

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

std::error_code write_file(const fs::path& path, std::string_view bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::error_code ec = write_handle(h, bytes);
  CloseHandle(h);
  return ec;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  std::random_device rd;
  const fs::path temp = target.parent_path() / (L"." + target.filename().wstring() + L"." + std::to_wstring(rd()) + L".tmp");
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(error_text(last_error()));
  std::error_code ec = write_handle(h, bytes);
  if (!ec && !FlushFileBuffers(h)) ec = last_error();
  CloseHandle(h);
  if (!ec && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ec = last_error();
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
  const DWORD wanted = readonly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (wanted != attrs && !SetFileAttributesW(path.c_str(), wanted)) return last_error();
  return {};
}

bool is_link_or_junction(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {
EntryKind kind_of_attributes(DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
  return EntryKind::file;
}

bool is_not_found(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME || code == ERROR_DIRECTORY;
}

// UTF-8 of a UTF-16 name; false when the name holds unpaired surrogates (not valid text).
bool narrow_checked(const wchar_t* name, std::string& out) {
  const int len = static_cast<int>(wcslen(name));
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, len, nullptr, 0, nullptr, nullptr);
  bool valid = true;
  if (n == 0 && len > 0) {
    valid = false;
    n = WideCharToMultiByte(CP_UTF8, 0, name, len, nullptr, 0, nullptr, nullptr);
  }
  out.resize(static_cast<size_t>(n));
  if (n > 0) WideCharToMultiByte(CP_UTF8, valid ? WC_ERR_INVALID_CHARS : 0, name, len, out.data(), n, nullptr, nullptr);
  return valid;
}
}  // namespace

EntryInfo examine_entry(const fs::path& path, std::error_code& ec) {
  ec.clear();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (!is_not_found(code)) ec = {static_cast<int>(code), std::system_category()};
    return {};
  }
  EntryInfo info{kind_of_attributes(data.dwFileAttributes), 0};
  if (info.kind == EntryKind::file)
    info.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

std::error_code list_directory(const fs::path& dir, const std::function<bool(const DirEntry&)>& visit) {
  std::wstring pattern = dir.native();
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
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
    if (!(n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0')))) {
      DirEntry entry;
      entry.native_name = n;
      entry.valid_text = narrow_checked(n, name);
      entry.name = name;
      entry.kind = kind_of_attributes(data.dwFileAttributes);
      if (!visit(entry)) break;
    }
    if (!FindNextFileW(h, &data)) {
      const DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) result = {static_cast<int>(code), std::system_category()};
      break;
    }
  }
  FindClose(h);
  return result;
}

std::error_code remove_entry(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return last_error();
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    // A junction or a folder link is removed as a link; a real folder is refused.
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return std::make_error_code(std::errc::is_a_directory);
    if (!RemoveDirectoryW(path.c_str())) return last_error();
    return {};
  }
  if (!DeleteFileW(path.c_str())) return last_error();
  return {};
}

std::error_code remove_empty_directory(const fs::path& path) {
  if (!RemoveDirectoryW(path.c_str())) return last_error();
  return {};
}

std::error_code move_entry(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return last_error();
  return {};
}

namespace {
bool file_identity(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok;
}
}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!file_identity(a, ia) || !file_identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool is_access_denied(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return ec.value() == ERROR_ACCESS_DENIED || ec.value() == ERROR_WRITE_PROTECT;
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win::system_message(static_cast<DWORD>(ec.value()));
  return ec.message();
}

}  // namespace ironvale::platform
