/*
 * Answers whether an optional package is present in a client, and gets a client folder ready to
 * receive one. Both resolve the folder from the settings and join every manifest-relative path
 * through safe_join_manifest_path before touching disk. Preparation rejects a folder that belongs
 * to another game, is unwritable or lies outside the launcher. It then checks each cleanup path
 * for links on the way, and only after that deletes.
 */
#include <algorithm>
#include <utility>

#include "clients/operations.h"
#include "clients/removal.h"
#include "common/text.h"
#include "files/file_rules.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::clients {

namespace {

bool exists_at(const fs::path& path) {
  std::error_code ec;
  return platform::examine_entry(path, ec).kind != platform::EntryKind::none;
}

// True when a folder between `root` and the entry `rel` names is a link: deleting through it
// would reach outside the client folder.
bool passes_through_link(const fs::path& root, const fs::path& joined) {
  // Only the folders leading to the entry are checked, never the entry itself, which may be a link
  // and is then removed as one. For a/b/c.txt, root/a and root/a/b are examined. An empty relative
  // path has nothing to check.
  fs::path prefix = root;
  const fs::path rel = joined.lexically_relative(root);
  auto it = rel.begin();
  if (it == rel.end()) return false;
  for (auto next = std::next(it); next != rel.end(); ++it, ++next) {
    prefix /= *it;
    std::error_code ec;
    if (platform::examine_entry(prefix, ec).kind == platform::EntryKind::link) return true;
  }
  return false;
}

}  // namespace

Json to_json(const OptionalPackageState& state) {
  Json out = Json::object();
  out["installed"] = state.installed;
  out["gamePath"] = state.gamePath ? Json(path_to_utf8(*state.gamePath)) : Json(nullptr);
  out["matchedPaths"] = Json::array();
  for (const auto& p : state.matchedPaths) out["matchedPaths"].push_back(p);
  return out;
}

Result<OptionalPackageState> optional_package_state(const ClientSources& sources, std::string_view game,
                                                    const std::vector<std::string>& detection_paths,
                                                    const std::optional<std::string>& install_marker) {
  const auto dir = resolve_client_dir(sources.context, sources.config.load_config(), game);
  // No resolved client gives the default state: not installed, gamePath null, no matches.
  if (!dir) return OptionalPackageState{};
  std::vector<std::string> matches;
  const auto check = [&](const std::string& rel) -> Status {
    auto joined = download::safe_join_manifest_path(*dir, rel);
    if (!joined) return fail(joined.error());
    if (exists_at(*joined)) matches.push_back(rel);
    return {};
  };
  // The marker and the detection paths are checked alike. The first path that cannot be joined
  // fails the whole query.
  if (install_marker)
    if (auto ok = check(*install_marker); !ok) return fail(ok.error());
  for (const auto& rel : detection_paths)
    if (auto ok = check(rel); !ok) return fail(ok.error());
  // Sorting and dropping duplicates lists a marker that is also a detection path only once.
  // installed is true when any path exists.
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  OptionalPackageState state;
  state.installed = !matches.empty();
  state.gamePath = *dir;
  state.matchedPaths = std::move(matches);
  return state;
}

Result<fs::path> prepare_optional_package_install(const ClientSources& sources, std::string_view game,
                                                  const std::optional<std::string>& target_dir,
                                                  const std::vector<std::string>& cleanup_paths) {
  const auto config = sources.config.load_config();
  std::optional<fs::path> dir;
  // A blank target_dir is ignored. A non-blank one must be absolute, and its executable may lie
  // below it. When none is found there, the folder resolved from the settings is used instead.
  if (target_dir) {
    if (const auto trimmed = trim(*target_dir); !trimmed.empty()) {
      // A relative folder would be read against whatever the current folder happens to be.
      auto valid = settings::validate_absolute_path(trimmed);
      if (!valid) return fail(valid.error());
      if (auto exe = find_client_executable(*valid); exe && exe->has_parent_path()) dir = exe->parent_path();
    }
  }
  if (!dir) dir = resolve_client_dir(sources.context, config, game);
  if (!dir)
    return fail("No se encontro un cliente valido con Wow.exe, Wow-64.exe o Wow64.exe para aplicar este paquete.");

  std::optional<fs::path> other;
  std::string name;
  // These comparisons are exact, so any game but wotlk and pandaria is treated as Cataclysm. Only
  // one other client is compared: the first that resolves.
  if (game == "wotlk") {
    other = resolve_cata_client_dir(sources.context, config);
    if (!other) other = resolve_client_dir(sources.context, config, "pandaria");
    name = "WotLK";
  } else if (game == "pandaria") {
    other = resolve_cata_client_dir(sources.context, config);
    name = "Pandaria";
  } else {
    other = resolve_client_dir(sources.context, config, "pandaria");
    if (!other) other = resolve_client_dir(sources.context, config, "wotlk");
    name = "Cataclysm";
  }
  if (other && settings::normalize_path_key(*other) == settings::normalize_path_key(*dir))
    return fail("La carpeta " + path_to_utf8(*dir) + " corresponde al otro juego. El paquete de " + name +
                " debe instalarse en su propio cliente.");
  // The folder must be both writable and inside the launcher folder before anything is deleted.
  if (auto ok = settings::ensure_writable_dir(*dir); !ok) return fail(ok.error());
  if (!settings::is_managed_client_dir(sources.context, sources.config, *dir))
    return fail("El cliente " + path_to_utf8(*dir) +
                " esta fuera del launcher: los paquetes solo se aplican a clientes dentro de la carpeta del launcher.");

  std::vector<std::pair<std::string, fs::path>> cleanup;
  // Every cleanup path is joined and checked first, so a single bad path means nothing is deleted.
  for (const auto& rel : cleanup_paths) {
    auto joined = download::safe_join_manifest_path(*dir, rel);
    if (!joined) return fail(joined.error());
    if (passes_through_link(*dir, *joined)) return download::unsafe_manifest_path(rel);
    cleanup.emplace_back(rel, std::move(*joined));
  }
  // A stable sort by relative text, then dropping duplicates, means each path is deleted once.
  std::stable_sort(cleanup.begin(), cleanup.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  cleanup.erase(std::unique(cleanup.begin(), cleanup.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                cleanup.end());

  // Missing entries are skipped. The first examine or delete error stops the run, and whatever was
  // deleted before stays deleted.
  for (const auto& [rel, path] : cleanup) {
    std::error_code ec;
    const auto info = platform::examine_entry(path, ec);
    if (ec) return fail(download::describe_write_error(path, ec));
    if (info.kind == platform::EntryKind::none) continue;
    // A real folder goes with its contents; a file or a link (even one to a folder) goes alone.
    ec = info.kind == platform::EntryKind::directory ? remove_tree(path) : remove_file_entry(path);
    if (ec) return fail(download::describe_write_error(path, ec));
  }
  return *dir;
}

}  // namespace ironvale::clients
