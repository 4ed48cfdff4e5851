#pragma once
// Starting a game: the client's preparation (managed clients only), the login, the start, the
// watch for an early death under DXVK with one relaunch on native Direct3D 9, and the hand-over
// to the automatic login.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/result.h"
#include "launch/autologin.h"
#include "launch/credentials.h"
#include "launch/services.h"
#include "platform/client_process.h"

namespace ironvale::launch {

namespace fs = std::filesystem;

struct PlayRequest {
  std::string game;
  std::string gamePath;
  std::string realmlistHost;
  std::optional<GameLoginRequest> login;
};

// The waits and machine-facing steps of a launch, replaceable where a test or a benchmark must
// not wait for real or must make a step fail. The defaults are the product's.
struct PlayHooks {
  // The early-exit watch: this many status queries with this pause between them (about 5 s).
  int exit_queries = 21;
  std::chrono::milliseconds exit_pause{250};
  // The pauses before the second and third attempt to remove the client's cache.
  std::vector<std::chrono::milliseconds> cache_pauses{std::chrono::milliseconds(300), std::chrono::milliseconds(600)};
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::error_code(const fs::path&)> remove_tree;
  std::function<Result<platform::ClientProcess>(const fs::path& executable, const fs::path& folder)> start_client;
  // Receives the started client with the credentials; empty means start_autologin.
  std::function<void(AutologinInput)> hand_over;

  static PlayHooks real() { return {}; }
};

// Returns once the client runs (after the early-exit watch when one applies); the error is the
// player's text.
Status play_game(const LaunchServices& services, const PlayRequest& request, const PlayHooks& hooks = PlayHooks::real());

// Empties the client's Cache folder (three attempts); a Cache that is a link is removed as a link,
// its target untouched. Problems only reach the diagnostic lines.
void clean_client_cache(const LaunchServices& services, const fs::path& client_folder,
                        const PlayHooks& hooks = PlayHooks::real());

// Every realmlist.wtf of the client tree; without one, realmlist.wtf in the first folder Data
// lists, else Data/esES/realmlist.wtf.
std::vector<fs::path> collect_realmlist_targets(const fs::path& client_folder);

enum class EarlyExit { running, ended };
// Whether the client ended within the watch; a failing status query counts as running.
EarlyExit watch_early_exit(const platform::ClientProcess& process, const PlayHooks& hooks = PlayHooks::real());

}  // namespace ironvale::launch
