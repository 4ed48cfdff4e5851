#include "files/file_rules.h"

#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::download {

Result<fs::path> safe_join_manifest_path(const fs::path& target, std::string_view path) {
  const auto unsafe = [&] { return fail("Ruta insegura en manifest: " + std::string(path)); };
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
        if (part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos) return unsafe();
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
  if (platform::is_access_denied(error)) return settings::access_denied_text(path);
  return platform::error_text(error);
}

}  // namespace ironvale::download
