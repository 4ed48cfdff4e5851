#include "clients/detection.h"

#include <array>

#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::clients {

namespace {

constexpr std::array<std::string_view, 3> kExecutableNames = {"Wow-64.exe", "Wow64.exe", "Wow.exe"};
constexpr std::uintmax_t kCataExecutableSize = 10474064;
constexpr std::uintmax_t kWotlkExecutableSize = 7704216;

// The walk shared by the executable search and the unfinished-download scan. `visit` sees every
// entry that is not a real folder and returns false to end the walk.
void walk_tree(const fs::path& root, const std::function<bool(const fs::path& dir, const platform::DirEntry&)>& visit) {
  std::vector<fs::path> stack{root};
  bool stop = false;
  while (!stack.empty() && !stop) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    (void)platform::list_directory(dir, [&](const platform::DirEntry& entry) {
      if (entry.kind == platform::EntryKind::directory) {
        stack.push_back(dir / entry.native_name);
        return true;
      }
      if (!visit(dir, entry)) stop = true;
      return !stop;
    });
  }
}

bool is_game(std::string_view game, std::string_view id) { return game == id; }

}  // namespace

std::vector<fs::path> find_files_named(const fs::path& root, std::string_view name) {
  std::vector<fs::path> found;
  walk_tree(root, [&](const fs::path& dir, const platform::DirEntry& entry) {
    if (iequals_ascii(entry.name, name)) found.push_back(dir / entry.native_name);
    return true;
  });
  return found;
}

Result<fs::path> find_client_executable(const fs::path& dir) {
  for (const auto name : kExecutableNames) {
    const fs::path candidate = dir / path_from_utf8(name);
    std::error_code ec;
    if (platform::examine_entry(candidate, ec).kind != platform::EntryKind::none) return candidate;
  }
  // One walk stands for the three searches in preference order: the first entry of each name
  // in walk order is the same, and a Wow-64.exe ends it at once.
  std::array<std::optional<fs::path>, kExecutableNames.size()> first;
  walk_tree(dir, [&](const fs::path& parent, const platform::DirEntry& entry) {
    for (size_t i = 0; i < kExecutableNames.size(); ++i) {
      if (!first[i] && iequals_ascii(entry.name, kExecutableNames[i])) first[i] = parent / entry.native_name;
    }
    return !first[0];
  });
  for (auto& found : first)
    if (found) return std::move(*found);
  return fail(std::string(kNoExecutableText));
}

Result<fs::path> client_launch_executable(const fs::path& dir, std::string_view game) {
  const auto exists = [](const fs::path& p) {
    std::error_code ec;
    return platform::examine_entry(p, ec).kind != platform::EntryKind::none;
  };
  if (is_game(game, "cata") || is_game(game, "wotlk")) {
    const fs::path exe = dir / "Wow.exe";
    if (exists(exe)) return exe;
    return fail(std::string("No se encontro Wow.exe en el cliente de ") + (is_game(game, "cata") ? "Cataclysm" : "WotLK") +
                ".");
  }
  if (const fs::path exe = dir / "Wow-64.exe"; exists(exe)) return exe;
  if (const fs::path exe = dir / "Wow.exe"; exists(exe)) return exe;
  return fail("No se encontro Wow.exe ni Wow-64.exe en el cliente de Pandaria.");
}

std::optional<fs::path> configured_dir(std::string_view setting) {
  const std::string trimmed = trim(setting);
  if (trimmed.empty()) return std::nullopt;
  return path_from_utf8(trimmed);
}

bool same_client_dir(const fs::path& dir, const std::optional<fs::path>& other) {
  return other && settings::normalize_path_key(dir) == settings::normalize_path_key(*other);
}

std::vector<fs::path> cata_candidate_dirs(const platform::Context& context, const settings::LauncherConfig& config) {
  std::vector<fs::path> candidates;
  std::vector<std::string> lowered;
  const auto add_candidate_folder = [&](const fs::path& dir) {
    std::string low = ascii_lower(path_to_utf8(dir));
    for (const auto& l : lowered)
      if (l == low) return;
    lowered.push_back(std::move(low));
    candidates.push_back(dir);
  };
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
  const bool pandaria = is_game(game, "pandaria");
  const auto own = configured_dir(pandaria ? config.gamePathPandaria : config.gamePathWotlk);
  const auto other = configured_dir(pandaria ? config.gamePathWotlk : config.gamePathPandaria);
  if (!own) return std::nullopt;
  auto exe = find_client_executable(*own);
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  fs::path dir = exe->parent_path();
  if (same_client_dir(dir, resolve_cata_client_dir(context, config))) return std::nullopt;
  if (same_client_dir(dir, other)) return std::nullopt;
  return dir;
}

bool scan_unfinished_download(const fs::path& dir) {
  bool unfinished = false;
  walk_tree(dir, [&](const fs::path& parent, const platform::DirEntry& entry) {
    if (!entry.valid_text || !ends_with(entry.name, ".part")) return true;
    const std::string_view stem = entry.name.substr(0, entry.name.size() - 5);
    std::error_code ec;
    // ".part" alone names the folder itself as its sibling: a folder is never a finished file.
    const auto sibling = stem.empty() ? platform::EntryInfo{platform::EntryKind::directory, 0}
                                      : platform::examine_entry(parent / path_from_utf8(stem), ec);
    if (ec) return true;  // an entry that cannot be read is skipped
    if (sibling.kind != platform::EntryKind::file || sibling.size == 0) unfinished = true;
    return !unfinished;
  });
  return unfinished;
}

bool has_unfinished_download(UnfinishedDownloadCache& cache, const fs::path& dir) {
  const std::string key = settings::normalize_path_key(dir);
  const auto now = UnfinishedDownloadCache::Clock::now();
  if (auto cached = cache.lookup(key, now)) return *cached;
  const bool answer = scan_unfinished_download(dir);
  cache.store(key, now, answer);
  return answer;
}

void forget_unfinished_download(UnfinishedDownloadCache& cache, const fs::path& dir) {
  cache.forget(settings::normalize_path_key(dir));
}

const std::vector<std::string_view>& required_client_files(std::string_view game) {
  static const std::vector<std::string_view> pandaria = {
      "Wow.exe",  "Wow-64.exe", "ace.dll",  "dbghelp.dll", "divxdecoder.dll", "Ionic.Zip.dll",
      "MovieProxy.exe", "Scan-64.dll", "Scan.dll", "WoW.mfil", "WTF/Config.wtf"};
  static const std::vector<std::string_view> wotlk = {
      "Wow.exe",     "Battle.net.dll",   "dbghelp.dll",       "dinput8.dll",
      "divxdecoder.dll", "ijl15.dll",    "Microsoft.VC80.CRT.manifest", "msvcr80.dll",
      "scan.dll",    "unicows.dll",      "Data/common.mpq",   "Data/lichking.mpq",
      "Data/esES/locale-esES.mpq",       "Data/esES/realmlist.wtf"};
  static const std::vector<std::string_view> cata = {
      "ijl15.dll",
      "unicows.dll",
      "WoW.mfil",
      "WoW.tfil",
      "Data/wow-update-base-15595.MPQ",
      "Data/Interface/Cinematics/Goblin_1280.avi",
      "Data/Interface/Cinematics/Goblin_800.avi",
      "Data/Interface/Cinematics/Worgen_1280.avi",
      "Data/Interface/Cinematics/Worgen_800.avi",
      "Data/Interface/Cinematics/WoW3X_Intro_1280.avi",
      "Data/Interface/Cinematics/WoW3X_Intro_800.avi",
      "Data/Interface/Cinematics/WOW_Intro_LK_1280.avi",
      "Data/Interface/Cinematics/WOW_Intro_LK_800.avi",
      "Data/Interface/Cinematics/WOW_Wrathgate_1280.avi",
      "Data/Interface/Cinematics/WOW_Wrathgate_800.avi"};
  if (is_game(game, "pandaria")) return pandaria;
  if (is_game(game, "wotlk")) return wotlk;
  return cata;
}

std::vector<std::string> missing_client_files(const fs::path& dir, std::string_view game) {
  std::vector<std::string> missing;
  for (const auto entry : required_client_files(game)) {
    std::error_code ec;
    if (platform::examine_entry(dir / path_from_utf8(entry), ec).kind != platform::EntryKind::file)
      missing.emplace_back(entry);
  }
  std::optional<std::uintmax_t> expected;
  if (is_game(game, "cata")) expected = kCataExecutableSize;
  if (is_game(game, "wotlk")) expected = kWotlkExecutableSize;
  if (expected) {
    // Examined as the system opens it: a link counts by its target's size.
    std::error_code ec;
    const auto size = fs::file_size(dir / "Wow.exe", ec);
    if (ec || size != *expected) missing.emplace_back("Wow.exe");
  }
  return missing;
}

Json to_json(const ClientInstallState& state) {
  Json out = Json::object();
  out["installed"] = state.installed;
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
  if (!dir) return {};
  ClientInstallState state;
  const bool unfinished = has_unfinished_download(sources.unfinished, *dir);
  state.installed = !unfinished;
  state.gamePath = *dir;
  state.complete = !unfinished && missing_client_files(*dir, game).empty();
  state.managed = settings::is_managed_client_dir(sources.context, sources.config, *dir);
  return state;
}

ClientRepairState client_repair_state(const ClientSources& sources, std::string_view game) {
  const auto config = sources.config.load_config();
  const auto dir = resolve_client_dir(sources.context, config, game);
  if (!dir) return {};
  ClientRepairState state;
  state.missingFiles = missing_client_files(*dir, game);
  state.installed = !has_unfinished_download(sources.unfinished, *dir);
  state.gamePath = *dir;
  state.repairRequired = !state.missingFiles.empty();
  state.managed = settings::is_managed_client_dir(sources.context, sources.config, *dir);
  return state;
}

}  // namespace ironvale::clients
