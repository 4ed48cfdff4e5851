/*
 * Builds a Context for this process on Windows: the running executable's path, the roaming and
 * local application-data folders, the temp folder, a fixed fallback folder and a UTF-8 copy of the
 * environment variables. Each piece is gathered on its own, so a failure in one leaves the others
 * filled.
 */
#include <windows.h>
#include <shlobj.h>

#include "common/path_rules.h"
#include "platform/context.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

namespace {
// Returns nullopt when the shell cannot resolve the folder; the returned string is freed on every
// path, and CoTaskMemFree accepts null.
std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw) out = fs::path(std::wstring(raw));
  CoTaskMemFree(raw);
  return out;
}
}  // namespace

Context system_context() {
  Context ctx;
  std::wstring buffer(MAX_PATH, L'\0');
  // GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so only n
  // < size is a full path; otherwise the buffer doubles, 260, 520, 1040, and the call repeats.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      ctx.executable = fail(win::system_message(GetLastError()));
      break;
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      ctx.executable = fs::path(buffer);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  ctx.roaming_appdata = known_folder(FOLDERID_RoamingAppData);
  ctx.local_appdata = known_folder(FOLDERID_LocalAppData);
  wchar_t temp[MAX_PATH + 1];
  const DWORD tn = GetTempPathW(MAX_PATH + 1, temp);
  // tn counts characters without the terminator; a zero result falls back to the fixed system temp
  // folder.
  ctx.temp_dir = tn ? fs::path(std::wstring(temp, tn)) : fs::path(L"C:\\Windows\\Temp");
  ctx.fixed_fallback = fs::path(L"C:\\Ironvale Launcher");
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is NUL-terminated strings ended by an empty one; each step jumps past one string
    // and its terminator.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      const std::string entry = win::narrow(e);
      const auto eq = entry.find('=', 1);  // "=C:=C:\\" style entries start with '='
      if (eq != std::string::npos) ctx.environment.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    FreeEnvironmentStringsW(block);
  }
  return ctx;
}

bool is_absolute_path_text(std::string_view text) { return is_windows_absolute_path(text); }

}  // namespace ironvale::platform
