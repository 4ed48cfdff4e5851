#pragma once
// The absolute-path rules of each system, kept together so both are tested on either build.
#include <string_view>

namespace ironvale {

// C:\..., C:/..., \\server\share\..., \\?\..., \\.\...
inline bool is_windows_absolute_path(std::string_view t) {
  const auto sep = [](char c) { return c == '\\' || c == '/'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (t.size() >= 3 && letter(t[0]) && t[1] == ':' && sep(t[2])) return true;
  return t.size() >= 3 && sep(t[0]) && sep(t[1]) && !sep(t[2]);
}

inline bool is_posix_absolute_path(std::string_view t) { return !t.empty() && t.front() == '/'; }

}  // namespace ironvale
