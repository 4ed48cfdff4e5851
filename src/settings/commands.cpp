/*
 * Adds the four settings commands to the bridge, all in main mode, each lambda holding its own
 * copy of the SettingsServices references. set_config_value runs its key helper inside
 * ConfigStore::update, so the load, the one-key change and the save all happen under the store's
 * locks. A refused value leaves the file untouched. Folder keys must pass validate_absolute_path,
 * and the API address is trimmed and must pass the URL policy.
 */
#include "common/text.h"
#include "net/url_policy.h"
#include "settings/config.h"
#include "settings/paths.h"
#include "settings/register.h"

namespace ironvale::settings {

namespace {

// The page's key names differ from the record's names for the two extra clients:
// "pandariaGamePath" fills gamePathPandaria. An unknown key fails with a text that names it.
Status set_config_value(LauncherConfig& config, const std::string& key, const std::string& value) {
  const auto store_path = [&](std::string LauncherConfig::*member) -> Status {
    if (auto ok = validate_absolute_path(value); !ok) return fail(ok.error());
    // Stores the text exactly as it was sent; the path that validation returns serves only as the
    // check.
    config.*member = value;
    return {};
  };
  if (key == "gamePath") return store_path(&LauncherConfig::gamePath);
  if (key == "downloadPath") return store_path(&LauncherConfig::downloadPath);
  if (key == "pandariaGamePath") return store_path(&LauncherConfig::gamePathPandaria);
  if (key == "wotlkGamePath") return store_path(&LauncherConfig::gamePathWotlk);
  if (key == "apiBaseUrl") {
    std::string trimmed = trim(value);
    // Checking the trimmed text means the stored address is exactly the one the policy accepted.
    if (auto ok = net::check_url_allowed(trimmed); !ok) return ok;
    config.apiBaseUrl = std::move(trimmed);
    return {};
  }
  return fail("Clave de configuracion invalida: " + key);
}

}  // namespace

void register_commands(shell::Bridge& bridge, SettingsServices services) {
  using shell::ArgType;
  using shell::Mode;
  // Never fails because of a bad file: load_config answers with defaults then.
  bridge.add({"get_config", {}, Mode::main, [services](const Json&) -> Result<Json> {
                    return config_to_json(services.config.load_config());
                  }});
  bridge.add({"set_config_value",
                  {{"key", ArgType::text}, {"value", ArgType::text}},
                  Mode::main,
                  [services](const Json& args) -> Result<Json> {
                    const auto key = args.at("key").get<std::string>();
                    const auto value = args.at("value").get<std::string>();
                    auto ok = services.config.update(
                        [&](LauncherConfig& config) { return set_config_value(config, key, value); });
                    if (!ok) return fail(ok.error());
                    return nullptr;
                  }});
  bridge.add({"get_launcher_dir", {}, Mode::main, [services](const Json&) -> Result<Json> {
                    auto dir = resolve_install_root(services.context);
                    if (!dir) return fail(dir.error());
                    return path_to_utf8(*dir);
                  }});
  bridge.add({"select_folder", {{"title", ArgType::text}}, Mode::main, [services](const Json& args) -> Result<Json> {
                    auto chosen = services.pick_folder(args.at("title").get<std::string>());
                    // A cancelled picker answers null rather than an error, so the page's call
                    // still resolves.
                    if (!chosen) return nullptr;
                    return *chosen;
                  }});
}

}  // namespace ironvale::settings
