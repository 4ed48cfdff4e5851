/*
 * Empties a managed client folder while sparing what must survive. Guarded folders (the launcher's
 * own folder and the other expansions' clients) and the folders leading to them are identified by
 * file id. platform::empty_directory then runs with rules that keep uninstallers, the running
 * executable and guarded folders, empty the leading folders and remove everything else. Spared
 * folders turn an otherwise complete run into a failure.
 */
#include <string>
#include <vector>

#include "clients/operations.h"
#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::clients {

bool is_uninstaller_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.find("uninstall") != std::string::npos) return true;
  // For example, unins000.exe and Uninstall Tool match, but unin does not.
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
  // A root path has an empty relative part and is refused.
  if (dir.relative_path().empty()) return fail("Ruta de cliente invalida para desinstalar juego.");
  // Folders an uninstall never deletes, however their paths are spelled (case, a trailing dot,
  // short names, links): the launcher's own and the other expansions' clients, each with the
  // folders that lead to it. Compared by identity on disk, never by text.
  const auto dir_id = platform::file_id(dir);
  std::vector<std::pair<platform::FileId, std::string>> guarded;
  std::vector<platform::FileId> leading;
  // A folder that cannot be canonicalised or identified is not guarded, and neither is the target
  // folder itself. Every ancestor of a guarded folder, up to the root, is recorded as leading.
  const auto guard = [&](const fs::path& folder, std::string reason) {
    std::error_code canon_ec;
    const fs::path real = fs::canonical(folder, canon_ec);
    if (canon_ec) return;
    const auto id = platform::file_id(real);
    if (!id || *id == dir_id) return;
    guarded.emplace_back(*id, std::move(reason));
    for (fs::path up = real.parent_path(); !up.empty(); up = up.parent_path()) {
      if (const auto up_id = platform::file_id(up)) leading.push_back(*up_id);
      if (up == up.parent_path()) break;
    }
  };
  if (auto launcher_dir = settings::resolve_launcher_dir(sources.context)) {
    // The launcher folder is refused by path key or by file id, so a different spelling of it is
    // caught too.
    if (settings::normalize_path_key(dir) == settings::normalize_path_key(*launcher_dir) ||
        (dir_id && platform::file_id(*launcher_dir) == dir_id))
      return fail("La carpeta del cliente coincide con la del launcher. No se puede desinstalar.");
    guard(*launcher_dir, "es la carpeta del launcher.");
  }
  const auto config = sources.config.load_config();
  // Only the other games' folders that resolve are guarded.
  for (const auto other : {"cata", "pandaria", "wotlk"})
    if (other != game)
      if (auto other_dir = resolve_client_dir(sources.context, config, other)) guard(*other_dir, "es la carpeta de otro cliente.");
  const auto own_id = platform::file_id(own_executable);

  std::vector<std::pair<fs::path, std::string>> spared;
  platform::TreeRules rules;
  // Uninstaller names are kept whether they name a file or a folder; the running-executable check
  // applies to non-folders only.
  rules.keep_entry = [&](const platform::DirEntry& entry, const std::optional<platform::FileId>& id) {
    if (entry.valid_text && is_uninstaller_name(entry.name)) return true;
    // The running launcher, however its path is spelled (case, short names).
    return entry.kind != platform::EntryKind::directory && (dir / entry.native_name == own_executable || (id && id == own_id));
  };
  // Guarded wins over leading, so a folder that is both is kept whole.
  rules.folder = [&](const platform::FileId& id) {
    for (const auto& g : guarded)
      if (g.first == id) return platform::FolderChoice::keep;
    for (const auto& l : leading)
      if (l == id) return platform::FolderChoice::empty;
    return platform::FolderChoice::remove;
  };
  // A kept path with no matching guard id gets the other-client reason.
  rules.kept = [&](const fs::path& path) {
    const auto id = platform::file_id(path);
    for (const auto& g : guarded)
      if (id && g.first == *id) {
        spared.emplace_back(path, g.second);
        return;
      }
    spared.emplace_back(path, "es la carpeta de otro cliente.");
  };
  if (const auto failure = platform::empty_directory(dir, rules)) {
    if (failure->listing) return fail(platform::error_text(failure->error));
    return fail((failure->directory ? "No se pudo borrar carpeta " : "No se pudo borrar archivo ") +
                path_to_utf8(failure->entry) + ": " + platform::error_text(failure->error));
  }
  // This is reached only when emptying succeeded. The cache entry is forgotten before any spared
  // folder is reported, and only the first spared path goes into the message.
  forget_unfinished_download(sources.unfinished, dir);
  if (!spared.empty())
    return fail("No se pudo borrar carpeta " + path_to_utf8(spared.front().first) + ": " + spared.front().second);
  return {};
}

}  // namespace ironvale::clients
