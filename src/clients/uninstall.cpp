#include <string>
#include <vector>

#include "clients/operations.h"
#include "clients/removal.h"
#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::clients {

bool is_uninstaller_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.find("uninstall") != std::string::npos) return true;
  return lower.size() >= 5 && lower.starts_with("unins");
}

Status uninstall_client_files(const ClientSources& sources, std::string_view game) {
  if (!sources.context.executable) return fail(sources.context.executable.error());
  const fs::path& own_executable = *sources.context.executable;

  const auto found = resolve_client_dir(sources.context, sources.config.load_config(), game);
  if (!found) return fail("No se encontro Wow.exe, Wow-64.exe ni Wow64.exe para desinstalar el cliente.");
  const fs::path& dir = *found;
  if (!settings::is_managed_client_dir(sources.context, sources.config, dir))
    return fail("El cliente " + path_to_utf8(dir) +
                " esta fuera de la carpeta del launcher: solo se desinstalan los clientes gestionados.");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("La carpeta del cliente no existe.");
  if (dir.relative_path().empty()) return fail("Ruta de cliente invalida para desinstalar juego.");
  if (auto launcher_dir = settings::resolve_launcher_dir(sources.context);
      launcher_dir && settings::normalize_path_key(dir) == settings::normalize_path_key(*launcher_dir))
    return fail("La carpeta del cliente coincide con la del launcher. No se puede desinstalar.");

  struct Entry {
    fs::path::string_type native;
    std::string name;
    bool valid_text;
    platform::EntryKind kind;
  };
  std::vector<Entry> entries;
  ec = platform::list_directory(dir, [&](const platform::DirEntry& e) {
    entries.push_back({e.native_name, std::string(e.name), e.valid_text, e.kind});
    return true;
  });
  if (ec) return fail(platform::error_text(ec));

  for (const auto& entry : entries) {
    const fs::path path = dir / entry.native;
    if (entry.valid_text && is_uninstaller_name(entry.name)) continue;
    // The running launcher, however its path is spelled (case, short names).
    if (entry.kind != platform::EntryKind::directory &&
        (path == own_executable || platform::same_file(path, own_executable)))
      continue;
    if (entry.kind == platform::EntryKind::directory) {
      if (auto err = remove_tree(path))
        return fail("No se pudo borrar carpeta " + path_to_utf8(path) + ": " + platform::error_text(err));
    } else if (auto err = remove_file_entry(path)) {
      return fail("No se pudo borrar archivo " + path_to_utf8(path) + ": " + platform::error_text(err));
    }
  }
  forget_unfinished_download(sources.unfinished, dir);
  return {};
}

}  // namespace ironvale::clients
