/*
 * Derives a game client's install and repair state from its configured folder and turns both into
 * JSON for the page. Both functions load the settings and resolve the client folder. If no folder
 * resolves, they return a default-constructed state. "Installed" means the unfinished-download
 * cache reports nothing pending for that folder. Completeness and repair both depend on the list
 * of missing required files.
 */
#include "clients/detection.h"

#include "common/text.h"
#include "settings/paths.h"

namespace ironvale::clients {

Json to_json(const ClientInstallState& state) {
  Json out = Json::object();
  out["installed"] = state.installed;
  // A missing path becomes JSON null, so the "gamePath" key is always present.
  out["gamePath"] = state.gamePath ? Json(path_to_utf8(*state.gamePath)) : Json(nullptr);
  out["complete"] = state.complete;
  out["managed"] = state.managed;
  return out;
}

Json to_json(const ClientRepairState& state) {
  Json out = Json::object();
  out["installed"] = state.installed;
  out["gamePath"] = state.gamePath ? Json(path_to_utf8(*state.gamePath)) : Json(nullptr);
  out["repairRequired"] = state.repairRequired;
  out["missingFiles"] = Json::array();
  for (const auto& f : state.missingFiles) out["missingFiles"].push_back(f);
  out["managed"] = state.managed;
  return out;
}

ClientInstallState client_install_state(const ClientSources& sources, std::string_view game) {
  const auto config = sources.config.load_config();
  const auto dir = resolve_client_dir(sources.context, config, game);
  // An unresolvable folder yields the default state, with every flag left at its default and no
  // path.
  if (!dir) return {};
  ClientInstallState state;
  const bool unfinished = has_unfinished_download(sources.unfinished, *dir);
  state.installed = !unfinished;
  state.gamePath = *dir;
  // The `&&` short-circuits: when a download is unfinished, `complete` is false and the required
  // files are never checked.
  state.complete = !unfinished && missing_client_files(*dir, game).empty();
  state.managed = settings::is_managed_client_dir(sources.context, sources.config, *dir);
  return state;
}

ClientRepairState client_repair_state(const ClientSources& sources, std::string_view game) {
  const auto config = sources.config.load_config();
  const auto dir = resolve_client_dir(sources.context, config, game);
  if (!dir) return {};
  ClientRepairState state;
  // Unlike the install state, the missing-file check here runs even while a download is
  // unfinished.
  state.missingFiles = missing_client_files(*dir, game);
  state.installed = !has_unfinished_download(sources.unfinished, *dir);
  state.gamePath = *dir;
  state.repairRequired = !state.missingFiles.empty();
  state.managed = settings::is_managed_client_dir(sources.context, sources.config, *dir);
  return state;
}

}  // namespace ironvale::clients
