#include "launch/play.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "clients/detection.h"
#include "common/text.h"
#include "graphics/client_setup.h"
#include "graphics/vulkan.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::launch {

namespace {

constexpr std::string_view kLogTag = "launcher";

void diagnose(const LaunchServices& services, std::string_view line) {
  if (services.diagnostic) {
    services.diagnostic(line);
    return;
  }
  std::string out(line);
  out += '\n';
  std::fputs(out.c_str(), stderr);
}

void pause_for(const PlayHooks& hooks, std::chrono::milliseconds pause) {
  if (hooks.sleep)
    hooks.sleep(pause);
  else
    std::this_thread::sleep_for(pause);
}

std::error_code remove_tree(const PlayHooks& hooks, const fs::path& path) {
  return hooks.remove_tree ? hooks.remove_tree(path) : platform::remove_tree(path);
}

Result<platform::ClientProcess> start(const LaunchServices& services, const PlayHooks& hooks, const fs::path& executable,
                                      const fs::path& folder) {
  if (hooks.start_client) return hooks.start_client(executable, folder);
  return platform::start_client(services.context, executable, folder);
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return platform::examine_entry(path, ec).kind != platform::EntryKind::none || ec;
}

// The page's folder when it names an existing folder. A NUL byte would cut the path short
// where the system reads it, so such a text names no folder.
std::optional<fs::path> existing_folder(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  fs::path dir = path_from_utf8(text);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

// The managed test compares path texts, so "<launcher>/../elsewhere" would pass it while naming
// a folder outside every root: such a client is treated as external and left untouched.
bool has_parent_step(const fs::path& path) {
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

// The steps for a managed client before the login is resolved.
Status prepare_managed_client(const LaunchServices& services, const PlayRequest& request, const fs::path& folder,
                              bool optimized) {
  if (optimized) {
    if (auto ok = graphics::apply_performance_profile(services.graphics, folder, request.game); !ok) return ok;
  }
  const std::string host = trim(request.realmlistHost);
  if (host.empty()) return fail("VITE_REALMLIST_HOST no puede estar vacio.");
  for (const auto& target : collect_realmlist_targets(folder))
    if (auto ok = graphics::set_realmlist_in_file(target, host); !ok) return ok;
  if (auto ok = graphics::set_realmlist_in_file(folder / "WTF" / "Config.wtf", host); !ok) return ok;
  return graphics::sync_dxvk_to_client(services.graphics, folder);
}

// Starts a managed client, watching a DXVK start and relaunching once on native Direct3D 9.
Result<platform::ClientProcess> start_managed_client(const LaunchServices& services, const PlayHooks& hooks,
                                                     const fs::path& executable, const fs::path& folder) {
  if (!services.config.load_config().vulkanEnabled) return start(services, hooks, executable, folder);
  std::error_code ec;
  const bool with_dxvk = fs::is_regular_file(folder / "d3d9.dll", ec);
  auto process = start(services, hooks, executable, folder);
  if (!process || !with_dxvk) return process;
  if (watch_early_exit(*process, hooks) == EarlyExit::running) return process;
  diagnose(services, "[vulkan] El cliente murio al arrancar con DXVK; retirando d3d9.dll y relanzando con D3D9 nativo.");
  graphics::disable_vulkan_for_client(services.graphics, folder);
  process->release();
  return start(services, hooks, executable, folder);
}

}  // namespace

void clean_client_cache(const LaunchServices& services, const fs::path& client_folder, const PlayHooks& hooks) {
  const fs::path cache = client_folder / "Cache";
  const std::string shown = path_to_utf8(cache);
  std::error_code ec;
  if (!entry_exists(cache)) {
    fs::create_directories(cache, ec);
    if (ec) diagnose(services, "[play] no se pudo crear la cache " + shown + ": " + platform::error_text(ec));
    return;
  }
  // A link is removed as a link: whatever it leads to is not the client's.
  std::error_code removal = remove_tree(hooks, cache);
  for (std::size_t attempt = 0; removal && attempt < hooks.cache_pauses.size(); ++attempt) {
    pause_for(hooks, hooks.cache_pauses[attempt]);
    removal = remove_tree(hooks, cache);
  }
  fs::create_directories(cache, ec);
  if (removal)
    diagnose(services, "[play] no se pudo limpiar la cache " + shown + ": " + platform::error_text(removal));
  else
    diagnose(services, "[play] cache del cliente limpiada: " + shown);
}

std::vector<fs::path> collect_realmlist_targets(const fs::path& client_folder) {
  std::vector<fs::path> targets = clients::find_files_named(client_folder, "realmlist.wtf");
  if (!targets.empty()) return targets;
  const fs::path data = client_folder / "Data";
  std::optional<fs::path> first;
  platform::list_directory(data, [&](const platform::DirEntry& entry) {
    // A link is not one of the client's folders, even when it leads to one.
    if (entry.kind != platform::EntryKind::directory) return true;
    first = data / entry.native_name;
    return false;
  });
  return {first ? *first / "realmlist.wtf" : data / "esES" / "realmlist.wtf"};
}

EarlyExit watch_early_exit(const platform::ClientProcess& process, const PlayHooks& hooks) {
  for (int query = 0; query < hooks.exit_queries; ++query) {
    if (query > 0) pause_for(hooks, hooks.exit_pause);
    switch (process.state()) {
      case platform::ClientProcess::State::ended: return EarlyExit::ended;
      case platform::ClientProcess::State::unknown: return EarlyExit::running;
      case platform::ClientProcess::State::running: break;
    }
  }
  return EarlyExit::running;
}

Status play_game(const LaunchServices& services, const PlayRequest& request, const PlayHooks& hooks) {
  autologin_log(services, kLogTag,
                "play_game game=" + request.game + " path=" + request.gamePath + " login=" + (request.login ? "SI" : "NO"));
  const auto dir = existing_folder(request.gamePath);
  if (!dir) return fail("La carpeta del juego configurada no existe.");
  auto executable = clients::client_launch_executable(*dir, request.game);
  if (!executable) return fail(executable.error());
  const fs::path folder = executable->has_parent_path() ? executable->parent_path() : *dir;
  const bool managed =
      !has_parent_step(folder) && settings::is_managed_client_dir(services.context, services.config, folder);

  if (managed) clean_client_cache(services, folder, hooks);
  settings::LauncherConfig config = services.config.load_config();
  const bool optimized = graphics::graphics_flag(config, request.game);
  if (managed) {
    if (auto ok = prepare_managed_client(services, request, folder, optimized); !ok) return ok;
  }

  auto credentials = resolve_launch_credentials(services, request.game, request.login);
  if (!credentials) return fail(credentials.error());

  Result<platform::ClientProcess> process = fail("");
  if (managed) {
    if (*credentials && !trim((*credentials)->username).empty()) {
      if (auto ok = graphics::set_config_wtf_value(folder / "WTF" / "Config.wtf", "accountName", (*credentials)->username); !ok)
        return ok;
    }
    process = start_managed_client(services, hooks, *executable, folder);
  } else {
    process = start(services, hooks, *executable, folder);
  }
  if (!process) return fail(process.error());

  if (*credentials) {
    AutologinInput input{std::move(*process), std::move(**credentials), folder, request.game};
    if (hooks.hand_over)
      hooks.hand_over(std::move(input));
    else
      start_autologin(services, std::move(input));
  } else {
    process->release();
  }
  return {};
}

}  // namespace ironvale::launch
