/*
 * Registers the graphics commands the page calls through the bridge and turns their JSON arguments
 * into calls on the client setup and Vulkan code. Commands that touch files first resolve the
 * client folder from the page's game path: the folder must exist and carry no "..", and the client
 * executable's folder is used when there is one. The DXVK layer and WTF files change only when
 * settings::is_managed_client_dir accepts the folder. For external folders a diagnostic line is
 * written instead. Settings changes go through ConfigStore::update.
 */
#include "clients/detection.h"
#include "common/text.h"
#include "graphics/client_setup.h"
#include "graphics/register.h"
#include "graphics/vulkan.h"
#include "settings/paths.h"

namespace ironvale::graphics {

namespace {

constexpr std::string_view kNoGameFolderText = "La carpeta del juego configurada no existe.";

// The managed-folder test compares texts: "<launcher>/../elsewhere" would pass it and lead out.
bool has_parent_step(const std::string& text) { return text.find("..") != std::string::npos; }

// The page's folder, when it names an existing folder. A NUL byte would cut the path short at
// the system call, so such a text names no folder; nor does one with a parent step.
std::optional<fs::path> existing_game_dir(const std::string& text) {
  // The test looks for any "..", so a name such as "a..b" is refused too.
  if (text.find('\0') != std::string::npos || has_parent_step(text)) return std::nullopt;
  const fs::path dir = path_from_utf8(text);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

// An executable path with no parent part resolves to the game folder itself.
fs::path folder_of(const fs::path& exe, const fs::path& fallback) {
  return exe.has_parent_path() ? exe.parent_path() : fallback;
}

// The folder check, then the client executable's folder.
Result<fs::path> client_folder(const std::string& game, const std::string& game_path) {
  // The ".." test is repeated here only to give its own message. existing_game_dir would otherwise
  // report such a path as a missing folder.
  if (has_parent_step(game_path)) return fail("La ruta no puede contener '..'.");
  const auto dir = existing_game_dir(game_path);
  if (!dir) return fail(std::string(kNoGameFolderText));
  auto exe = clients::client_launch_executable(*dir, game);
  if (!exe) return fail(exe.error());
  return folder_of(*exe, *dir);
}

bool managed(const GraphicsServices& s, const fs::path& folder) {
  return settings::is_managed_client_dir(s.context, s.config, folder);
}

void external_wtf(const GraphicsServices& s, const fs::path& folder) {
  diagnose(s, "[graphics] Cliente externo no gestionado: Config.wtf no se toca (" + path_to_utf8(folder) + ")");
}

// Reads the argument by the key declared in the command's ArgSpec. at() throws on a missing key.
std::string text_arg(const Json& args, const char* key) { return args.at(key).get<std::string>(); }

// Runs the same parse as the handler but keeps only the error text, so the bridge can refuse a bad
// "config" argument before the handler runs.
std::optional<std::string> check_vulkan_config(const Json& value) {
  auto parsed = vulkan_config_from_json(value);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

// The DXVK layer is synced only in a managed folder. An external folder gets a diagnostic line and
// still counts as success (null).
Result<Json> apply_vulkan_changes(const GraphicsServices& s, const std::string& game, const std::string& game_path) {
  auto folder = client_folder(game, game_path);
  if (!folder) return fail(folder.error());
  if (managed(s, *folder)) {
    if (auto ok = sync_dxvk_to_client(s, *folder); !ok) return fail(ok.error());
    return nullptr;
  }
  diagnose(s, "[vulkan] Cliente externo no gestionado: DXVK no se toca (" + path_to_utf8(*folder) + ")");
  return nullptr;
}

// Unlike the other commands, a missing or unusable folder is not an error here. The file reset is
// skipped, but the stored Vulkan settings are still cleared.
Result<Json> reset_vulkan_and_config(const GraphicsServices& s, const std::string& game, const std::string& game_path) {
  if (const auto dir = existing_game_dir(game_path)) {
    auto exe = clients::client_launch_executable(*dir, game);
    // When no executable is found, the game folder itself is used instead of failing.
    const fs::path folder = exe ? folder_of(*exe, *dir) : *dir;
    if (managed(s, folder))
      disable_vulkan_for_client(s, folder);
    else
      diagnose(s, "[vulkan] Reset: cliente externo no gestionado, DXVK/config no se tocan (" + path_to_utf8(folder) + ")");
  }
  // Default VulkanConfig values are stored for this game and also returned as JSON, so the page
  // can show the cleared state without reading it back.
  const VulkanConfig cleared{};
  auto ok = s.config.update([&](settings::LauncherConfig& config) -> Status {
    store_vulkan_config(config, game, cleared);
    return {};
  });
  if (!ok) return fail(ok.error());
  return to_json(cleared);
}

Result<Json> apply_graphics_optimization(const GraphicsServices& s, const std::string& game, const std::string& game_path) {
  auto folder = client_folder(game, game_path);
  if (!folder) return fail(folder.error());
  if (managed(s, *folder)) {
    if (auto ok = apply_performance_profile(s, *folder, game); !ok) return fail(ok.error());
  } else {
    external_wtf(s, *folder);
  }
  // The optimized flag is set even for an external client whose Config.wtf was left alone.
  auto ok = s.config.update([&](settings::LauncherConfig& config) -> Status {
    graphics_flag(config, game) = true;
    return {};
  });
  if (!ok) return fail(ok.error());
  return nullptr;
}

// Only the file changes here; the game's optimized flag in the settings is left as it was.
Result<Json> restore_graphics_config(const GraphicsServices& s, const std::string& game, const std::string& game_path,
                                     const std::string& host) {
  auto folder = client_folder(game, game_path);
  if (!folder) return fail(folder.error());
  if (managed(s, *folder)) {
    if (auto ok = write_clean_config_wtf(*folder, host); !ok) return fail(ok.error());
    diagnose(s, "[graphics] Config.wtf restaurado a la version limpia (toggle desactivado).");
  } else {
    external_wtf(s, *folder);
  }
  return nullptr;
}

}  // namespace

// Each handler captures the services by value. The game and gamePath specs are shared by every
// command that takes them.
void register_commands(shell::Bridge& bridge, GraphicsServices s) {
  using shell::ArgType;
  using shell::Mode;
  const shell::ArgSpec game{"game", ArgType::text};
  const shell::ArgSpec game_path{"gamePath", ArgType::text};

  bridge.add({"check_vulkan_support", {}, Mode::main, [s](const Json&) -> Result<Json> {
                const VulkanSupport support = probe_vulkan_driver(s);
                // Uses the same loader selection as probe_vulkan_driver, so the GPU name and the
                // verdict come from the same loader.
                const auto loader = s.vulkan_loader ? s.vulkan_loader() : platform::system_vulkan_loader(s.context);
                return vulkan_support_json(support, platform::primary_gpu_name(loader));
              }});
  bridge.add({"get_vulkan_config", {game}, Mode::main, [s](const Json& args) -> Result<Json> {
                return to_json(vulkan_config_of(s.config.load_config(), text_arg(args, "game")));
              }});
  bridge.add({"set_vulkan_config",
              {game, {"config", ArgType::record, check_vulkan_config}},
              Mode::main,
              [s](const Json& args) -> Result<Json> {
                const std::string g = text_arg(args, "game");
                // The JSON is parsed again even though check_vulkan_config already validated it,
                // because the validator keeps only the error and not the parsed value.
                const auto vulkan = vulkan_config_from_json(args.at("config"));
                if (!vulkan) return fail(vulkan.error());
                auto ok = s.config.update([&](settings::LauncherConfig& config) -> Status {
                  store_vulkan_config(config, g, *vulkan);
                  return {};
                });
                if (!ok) return fail(ok.error());
                return nullptr;
              }});
  bridge.add({"apply_vulkan_changes", {game, game_path}, Mode::main, [s](const Json& args) {
                return apply_vulkan_changes(s, text_arg(args, "game"), text_arg(args, "gamePath"));
              }});
  bridge.add({"reset_vulkan_and_config", {game, game_path}, Mode::main, [s](const Json& args) {
                return reset_vulkan_and_config(s, text_arg(args, "game"), text_arg(args, "gamePath"));
              }});
  bridge.add({"get_vulkan_binary_state", {}, Mode::main,
              [s](const Json&) -> Result<Json> { return to_json(vulkan_binary_state(s)); }});
  bridge.add({"apply_graphics_optimization", {game, game_path}, Mode::main, [s](const Json& args) {
                return apply_graphics_optimization(s, text_arg(args, "game"), text_arg(args, "gamePath"));
              }});
  bridge.add({"restore_graphics_config",
              {game, game_path, {"realmlistHost", ArgType::text}},
              Mode::main,
              [s](const Json& args) {
                return restore_graphics_config(s, text_arg(args, "game"), text_arg(args, "gamePath"),
                                               text_arg(args, "realmlistHost"));
              }});
}

}  // namespace ironvale::graphics
