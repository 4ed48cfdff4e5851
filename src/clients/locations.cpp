/*
 * Turns settings into client folders. Each candidate is reduced to the folder that holds its
 * executable. A result is dropped when it matches another expansion's folder; for pandaria or
 * wotlk, this means running the whole Cataclysm resolution to compare against.
 */
#include "clients/detection.h"
#include "clients/walk.h"
#include "common/text.h"
#include "settings/paths.h"

namespace ironvale::clients {

std::optional<fs::path> configured_dir(std::string_view setting) {
  const std::string trimmed = trim(setting);
  // Whitespace-only settings count as unset: "  " gives nullopt.
  if (trimmed.empty()) return std::nullopt;
  return path_from_utf8(trimmed);
}

bool same_client_dir(const fs::path& dir, const std::optional<fs::path>& other) {
  return other && settings::normalize_path_key(dir) == settings::normalize_path_key(*other);
}

std::vector<fs::path> cata_candidate_dirs(const platform::Context& context, const settings::LauncherConfig& config) {
  std::vector<fs::path> candidates;
  std::vector<std::string> lowered;
  // Duplicates are dropped by their ASCII-lowercased UTF-8 text, keeping the first. C:/Games/WoW
  // after c:/games/wow is skipped.
  const auto add_candidate_folder = [&](const fs::path& dir) {
    std::string low = ascii_lower(path_to_utf8(dir));
    for (const auto& l : lowered)
      if (l == low) return;
    lowered.push_back(std::move(low));
    candidates.push_back(dir);
  };
  // The order of preference is gamePath, downloadPath, the launcher folder, the fixed fallback,
  // then the local fallback.
  if (auto dir = configured_dir(config.gamePath)) add_candidate_folder(*dir);
  if (auto dir = configured_dir(config.downloadPath)) add_candidate_folder(*dir);
  if (auto dir = settings::resolve_launcher_dir(context)) add_candidate_folder(*dir);
  add_candidate_folder(context.fixed_fallback);
  if (auto dir = settings::local_fallback_dir(context)) add_candidate_folder(*dir);
  return candidates;
}

std::optional<fs::path> resolve_cata_client_dir(const platform::Context& context,
                                                const settings::LauncherConfig& config) {
  const auto pandaria = configured_dir(config.gamePathPandaria);
  const auto wotlk = configured_dir(config.gamePathWotlk);
  for (const auto& candidate : cata_candidate_dirs(context, config)) {
    auto exe = find_client_executable(candidate);
    // The executable may lie below the candidate. Its parent, not the candidate, is the result,
    // and the first one not claimed by the Pandaria or WotLK settings wins.
    if (!exe || !exe->has_parent_path()) continue;
    fs::path dir = exe->parent_path();
    if (same_client_dir(dir, pandaria) || same_client_dir(dir, wotlk)) continue;
    return dir;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_client_dir(const platform::Context& context, const settings::LauncherConfig& config,
                                           std::string_view game) {
  if (is_game(game, "cata")) return resolve_cata_client_dir(context, config);
  // Any game other than cata and pandaria reads the WotLK settings.
  const bool pandaria = is_game(game, "pandaria");
  const auto own = configured_dir(pandaria ? config.gamePathPandaria : config.gamePathWotlk);
  const auto other = configured_dir(pandaria ? config.gamePathWotlk : config.gamePathPandaria);
  if (!own) return std::nullopt;
  auto exe = find_client_executable(*own);
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  fs::path dir = exe->parent_path();
  // The other game's folder is compared as configured, not resolved through its executable.
  if (same_client_dir(dir, resolve_cata_client_dir(context, config))) return std::nullopt;
  if (same_client_dir(dir, other)) return std::nullopt;
  return dir;
}

}  // namespace ironvale::clients
