#include "files/file_rules.h"

#include <vector>

#include "common/text.h"
#include "platform/file_output.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::download {

std::unexpected<std::string> unsafe_manifest_path(std::string_view path) {
  return fail("Ruta insegura en manifest: " + std::string(path));
}

Result<fs::path> safe_join_manifest_path(const fs::path& target, std::string_view path) {
  const auto unsafe = [&] { return unsafe_manifest_path(path); };
  if (path.empty()) return unsafe();
  const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (is_sep(path.front())) return unsafe();  // a root, or a \\server\share prefix
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty()) {
      if (part == "..") return unsafe();
      if (part == ".") {
        if (parts.empty() && i == 0) return unsafe();  // a leading "." component
      } else {
        if (part.find(':') != std::string_view::npos) return unsafe();
        // Windows drops trailing dots and spaces from a name, so ".. " and "..." would become
        // ".." there, and "X. " another entry than the one checked here.
        if (part.back() == '.' || part.back() == ' ') return unsafe();
        for (const char c : part)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return unsafe();
        parts.push_back(part);
      }
    }
    i = j + 1;
  }
  if (parts.empty()) return unsafe();
  fs::path joined = target;
  for (const auto part : parts) joined /= path_from_utf8(part);
  return joined;
}

void clear_readonly(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  if (platform::has_readonly_attribute(path)) (void)platform::set_readonly_attribute(path, false);
}

std::string describe_write_error(const fs::path& path, const std::error_code& error) {
  // Checked first: Windows may call a file held open by the game "access denied", and running
  // the launcher as administrator would not help.
  if (platform::is_file_in_use(error))
    return "El archivo " + path_to_utf8(path) +
           " esta en uso por otro programa (puede que el juego este abierto). Cierralo y vuelve a intentarlo.";
  if (platform::is_access_denied(error)) return settings::access_denied_text(path);
  return platform::error_text(error);
}

}  // namespace ironvale::download
