/*
 * Builds client folders, links and file locks on disk for the client tests. It also provides a
 * fixture that owns a temp root and an App whose settings can be overwritten directly. make_client
 * takes its file list from clients::required_client_files, so fixture clients follow whatever that
 * list holds.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

#include "common/text.h"
#include "platform/files.h"

namespace ironvale::testing {

// root is declared before app, so it is built first and root.path() is valid here.
// register_commands makes the bridge answer the command names the tests send.
ClientsFixture::ClientsFixture() : app(std::make_unique<app::App>(test_context(root.path()))) {
  app::register_commands(*app);
}

// The empty Status returned by the callback lets update commit. ASSERT_TRUE in a void function
// ends only this call, and the test goes on.
void ClientsFixture::set(std::string settings::LauncherConfig::*member, const fs::path& value) {
  auto ok = app->config.update([&](settings::LauncherConfig& c) -> Status {
    c.*member = path_to_utf8(value);
    return {};
  });
  ASSERT_TRUE(ok.has_value()) << ok.error();
}

void make_client(const fs::path& dir, const std::string& game) {
  for (const auto rel : clients::required_client_files(game)) write_text(dir / path_from_utf8(rel), "data");
  // Ids other than cata and wotlk get a 1234-byte Wow.exe.
  std::uintmax_t exe_size = 1234;
  if (game == "cata") exe_size = 10474064;
  if (game == "wotlk") exe_size = 7704216;
  write_text(dir / "Wow.exe", "MZ");
  // resize_file pads the two-byte "MZ" file with zero bytes up to the exact size.
  fs::resize_file(dir / "Wow.exe", exe_size);
  if (game == "pandaria") write_text(dir / "Wow-64.exe", "MZ");
}

void make_executable(const fs::path& dir, const std::string& name) { write_text(dir / name, "MZ"); }

bool make_dir_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  // A junction needs no privilege on Windows; it is made with its reparse data.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const WORD bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  // Buffer layout: 8 header bytes (tag, data length, reserved), 8 bytes of name offsets and
  // lengths, the substitute name, its 2-byte terminator, then the empty print name's 2-byte
  // terminator.
  std::vector<unsigned char> buffer(8 + 8 + bytes + 2 + 2, 0);
  auto put16 = [&](size_t at, WORD v) { std::memcpy(buffer.data() + at, &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length counts every byte after the 8-byte header.
  put16(4, static_cast<WORD>(buffer.size() - 8));
  put16(8, 0);                          // substitute name offset
  put16(10, bytes);                     // substitute name length
  // The print name starts past the substitute name and its terminator.
  put16(12, static_cast<WORD>(bytes + 2));  // print name offset
  put16(14, 0);                         // print name length
  std::memcpy(buffer.data() + 16, substitute.data(), bytes);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                                  0, &returned, nullptr);
  CloseHandle(h);
  // Removes the folder made above, so a failed call leaves no plain folder behind.
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok && platform::is_link_or_junction(link);
#else
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  return !ec;
#endif
}

bool make_file_link(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  // Some systems accept the call without making a link: only a real link counts.
  return !ec && platform::is_link_or_junction(link);
}

std::shared_ptr<void> hold_exclusively(const fs::path& file) {
#ifdef _WIN32
  // Share mode 0 refuses every other open of the file, including one for deletion or renaming,
  // while this handle lives.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // The deleter closes the handle when the last copy of the pointer goes away.
  return std::shared_ptr<void>(h, [](void* handle) { CloseHandle(handle); });
#else
  (void)file;
  return nullptr;  // POSIX systems let an open file be deleted and renamed
#endif
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload makes a missing folder give an empty list.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(path_to_utf8(e.path().filename()));
  // Sorted, so tests can compare listings without depending on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ironvale::testing
