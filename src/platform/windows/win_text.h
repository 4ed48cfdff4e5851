/*
 * Each conversion asks the API for the needed length first, then converts into a string of exactly
 * that size. The error-text helper turns a Win32 code into readable text followed by the code.
 */
#pragma once
// UTF-16 <-> UTF-8 for Win32 calls.
#include <windows.h>

#include <string>
#include <string_view>

namespace ironvale::platform::win {

inline std::wstring widen(std::string_view text) {
  // Empty input returns at once, since the API reports a zero length as a failure.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for a Win32 error code, without the trailing line break.
inline std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  // A trailing period is dropped as well, so the " (os error N)" suffix follows the text directly.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  // When the system has no text for the code, the code alone is given.
  if (text.empty()) return "Error del sistema " + std::to_string(code);
  return narrow(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace ironvale::platform::win
