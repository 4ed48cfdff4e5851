#include "platform/file_output.h"

#include <windows.h>

#include <algorithm>

namespace ironvale::platform {

namespace {
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }
HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

OutputFile::~OutputFile() { (void)close(); }

std::error_code OutputFile::open(const fs::path& path, Mode mode) {
  (void)close();
  // Delete sharing lets a cleanup or an uninstall remove a file left open by a stuck job.
  const bool append = mode != Mode::truncate;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE | (mode == Mode::shared_append ? FILE_SHARE_WRITE : 0);
  HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, share, nullptr,
                         append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

std::error_code OutputFile::write(std::string_view bytes) {
  if (handle_ == -1) return {ERROR_INVALID_HANDLE, std::system_category()};
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(native(handle_), bytes.data(), piece, &written, nullptr)) return last_error();
    if (written == 0) return {ERROR_WRITE_FAULT, std::system_category()};
    bytes.remove_prefix(written);
  }
  return {};
}

std::error_code OutputFile::close() {
  if (handle_ == -1) return {};
  HANDLE h = native(handle_);
  handle_ = -1;
  if (!CloseHandle(h)) return last_error();
  return {};
}

bool OutputFile::is_open() const { return handle_ != -1; }

std::error_code replace_file(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    // Windows also says "access denied" when the file being replaced is open in another
    // program (the game, while a repair runs). Asking for the rights a replacement needs tells
    // the two apart: a file in use answers with a sharing violation, a protected one does not.
    HANDLE h = CreateFileW(to.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD probe = GetLastError();
      if (probe == ERROR_SHARING_VIOLATION || probe == ERROR_LOCK_VIOLATION) return {static_cast<int>(probe), std::system_category()};
    } else {
      CloseHandle(h);
    }
  }
  return {static_cast<int>(error), std::system_category()};
}

bool is_file_in_use(const std::error_code& ec) {
  if (ec.category() != std::system_category()) return false;
  return ec.value() == ERROR_SHARING_VIOLATION || ec.value() == ERROR_LOCK_VIOLATION ||
         ec.value() == ERROR_USER_MAPPED_FILE;
}

}  // namespace ironvale::platform
