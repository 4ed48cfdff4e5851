/*
 * Finds the launcher's folders and checks folder paths sent by the page. resolve_install_root
 * takes the first of three folders that ensure_writable_dir can create and write a probe file in:
 * the executable's folder, the context's fixed fallback, then local AppData "Ironvale Launcher".
 * normalize_path_key gives the comparison form that is_managed_client_dir matches against
 * managed_roots, which lists the saved client folders followed by those three launcher locations.
 */
#include "settings/paths.h"

#include <system_error>

#include "common/text.h"
#include "platform/files.h"
#include "settings/config.h"

namespace ironvale::settings {

std::string access_denied_text(const fs::path& path) {
  return "Acceso denegado al escribir en " + path_to_utf8(path) +
         ". Ejecuta Ironvale Launcher como administrador o instala el launcher en una carpeta con permisos de "
         "escritura.";
}

Result<fs::path> resolve_launcher_dir(const platform::Context& context) {
  if (!context.executable) return fail(context.executable.error());
  // A path with no parent, or a bare root whose parent is itself, leaves no folder to use.
  if (!context.executable->has_parent_path() || context.executable->parent_path() == *context.executable)
    return fail("No se pudo resolver la carpeta del launcher.");
  return context.executable->parent_path();
}

Status ensure_writable_dir(const fs::path& dir) {
  const auto report = [&](const std::error_code& ec) {
    return fail(platform::is_access_denied(ec) ? access_denied_text(dir) : platform::error_text(ec));
  };
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return report(ec);
  // create_directories also succeeds on a folder that already exists, so only writing a file
  // proves the folder accepts writes.
  const fs::path probe = dir / kWriteTestFile;
  if (ec = platform::write_file(probe, "ok"); ec) return report(ec);
  fs::remove(probe, ec);  // a probe left behind is harmless
  return {};
}

std::optional<fs::path> local_fallback_dir(const platform::Context& context) {
  if (!context.local_appdata) return std::nullopt;
  return *context.local_appdata / "Ironvale Launcher";
}

Result<fs::path> resolve_install_root(const platform::Context& context) {
  auto exe_dir = resolve_launcher_dir(context);
  if (!exe_dir) return exe_dir;
  // Errors from the first two candidates are dropped; only the last candidate's failure reaches
  // the caller.
  if (ensure_writable_dir(*exe_dir)) return *exe_dir;
  if (ensure_writable_dir(context.fixed_fallback)) return context.fixed_fallback;
  const auto local = local_fallback_dir(context);
  if (!local) return fail("No se pudo resolver AppData local.");
  if (auto ok = ensure_writable_dir(*local); !ok) return fail(ok.error());
  return *local;
}

Result<fs::path> validate_absolute_path(std::string_view text) {
  if (!platform::is_absolute_path_text(text)) return fail("La ruta debe ser absoluta.");
  // Any ".." counts, even inside a name, so "C:\a..b" is refused too.
  if (text.find("..") != std::string_view::npos) return fail("La ruta no puede contener '..'.");
  // A NUL would cut the path where the system reads it; a line break or other control
  // character names no real folder a player chose.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail("La ruta no puede contener caracteres de control.");
  return path_from_utf8(text);
}

// Example: "C:\Games\Cata\\" becomes "c:/games/cata". Trailing separators of both kinds go before
// the backslashes are turned, and only ASCII letters change case.
std::string normalize_path_key(const fs::path& path) {
  std::string text = sanitize_utf8(path_to_utf8(path));
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  text = ascii_lower(text);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::vector<fs::path> managed_roots(const platform::Context& context, ConfigStore& config) {
  // Reads the saved record on every call, so the roots follow the latest settings.
  const LauncherConfig cfg = config.load_config();
  std::vector<fs::path> roots;
  std::vector<std::string> lowered;
  const auto add = [&](const fs::path& p) {
    auto low = ascii_lower(path_to_utf8(p));
    // Duplicates are judged on lowercased text, not on the normalised key, and the first
    // occurrence keeps its place.
    for (const auto& l : lowered)
      if (l == low) return;
    lowered.push_back(std::move(low));
    roots.push_back(p);
  };
  for (const auto* text : {&cfg.gamePath, &cfg.gamePathPandaria, &cfg.gamePathWotlk}) {
    const auto trimmed = trim(*text);
    if (!trimmed.empty()) add(path_from_utf8(trimmed));
  }
  if (auto exe_dir = resolve_launcher_dir(context)) add(*exe_dir);
  add(context.fixed_fallback);
  if (auto local = local_fallback_dir(context)) add(*local);
  return roots;
}

bool is_managed_client_dir(const platform::Context& context, ConfigStore& config, const fs::path& dir) {
  const std::string key = normalize_path_key(dir);
  for (const auto& root : managed_roots(context, config)) {
    const std::string root_key = normalize_path_key(root);
    if (key == root_key) return true;
    // The separator check keeps sibling names apart: "c:/games/cata/data" is inside
    // "c:/games/cata", but "c:/games/catalog" is not.
    if (key.size() > root_key.size() && key.starts_with(root_key) && key[root_key.size()] == '/') return true;
  }
  return false;
}

}  // namespace ironvale::settings
