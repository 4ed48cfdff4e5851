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
