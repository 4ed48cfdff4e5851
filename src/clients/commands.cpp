/*
 * Adds the clients subsystem's rows to the bridge: install and repair state, uninstall, optional
 * packages and the legacy Cataclysm migration. Each handler reads its JSON arguments and calls the
 * client operations with a `ClientSources` rebuilt per call from the captured services. It then
 * returns the result as JSON or as a failure. Task-mode rows do their file work through
 * `runtime.run_blocking`; main-mode rows call the operations directly. Uninstall answers with the
 * install state that follows it, so the caller learns the outcome in one call.
 */
#include "clients/detection.h"
#include "clients/operations.h"
#include "common/text.h"
#include "settings/paths.h"
#include "clients/register.h"

namespace ironvale::clients {

namespace {

// Each item is read as a string; an empty array gives an empty vector.
std::vector<std::string> text_list(const Json& value) {
  std::vector<std::string> out;
  for (const auto& item : value) out.push_back(item.get<std::string>());
  return out;
}

// A missing key and an explicit null both give `nullopt`, so the page may either omit the argument
// or send null.
std::optional<std::string> nullable_text(const Json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void register_commands(shell::Bridge& bridge, ClientsServices services) {
  using shell::ArgType;
  using shell::Mode;
  // `services` is captured by value, so every handler keeps its own copy after registration
  // returns.
  const auto sources = [services] { return ClientSources{services.context, services.config, services.unfinished}; };

  bridge.add({"get_client_install_state", {{"game", ArgType::text}}, Mode::task,
                  [services, sources](const Json& args) -> Result<Json> {
                    const auto game = args.at("game").get<std::string>();
                    return services.runtime.run_blocking([&] { return to_json(client_install_state(sources(), game)); });
                  }});
  bridge.add({"get_client_repair_state", {{"game", ArgType::text}}, Mode::task,
                  [services, sources](const Json& args) -> Result<Json> {
                    const auto game = args.at("game").get<std::string>();
                    return services.runtime.run_blocking([&] { return to_json(client_repair_state(sources(), game)); });
                  }});
  bridge.add({"uninstall_game_client", {{"game", ArgType::text}}, Mode::task,
                  [services, sources](const Json& args) -> Result<Json> {
                    const auto game = args.at("game").get<std::string>();
                    // If removal fails, its error is returned and no state is computed.
                    if (auto ok = services.runtime.run_blocking([&] { return uninstall_client_files(sources(), game); }); !ok)
                      return fail(ok.error());
                    // The state is recomputed after removal, so it reflects what uninstall left
                    // behind.
                    return services.runtime.run_blocking([&] { return to_json(client_install_state(sources(), game)); });
                  }});
  bridge.add({"get_optional_package_state",
                  {{"game", ArgType::text}, {"detectionPaths", ArgType::text_list}, {"installMarker", ArgType::nullable_text}},
                  Mode::main,
                  [sources](const Json& args) -> Result<Json> {
                    // `installMarker` may be absent or null; both reach `optional_package_state`
                    // as `nullopt`.
                    auto state = optional_package_state(sources(), args.at("game").get<std::string>(),
                                                        text_list(args.at("detectionPaths")),
                                                        nullable_text(args, "installMarker"));
                    if (!state) return fail(state.error());
                    return to_json(*state);
                  }});
  bridge.add({"prepare_optional_package_install",
                  {{"game", ArgType::text}, {"targetDir", ArgType::nullable_text}, {"cleanupPaths", ArgType::text_list}},
                  Mode::main,
                  [sources](const Json& args) -> Result<Json> {
                    auto dir = prepare_optional_package_install(sources(), args.at("game").get<std::string>(),
                                                                nullable_text(args, "targetDir"),
                                                                text_list(args.at("cleanupPaths")));
                    // The prepared folder comes back to the page as a UTF-8 string.
                    if (!dir) return fail(dir.error());
                    return path_to_utf8(*dir);
                  }});
  bridge.add({"migrate_legacy_cata_client", {}, Mode::main, [services](const Json&) -> Result<Json> {
                    const auto launcher_dir = settings::resolve_launcher_dir(services.context);
                    // Without a resolvable launcher folder the migration is not attempted.
                    if (!launcher_dir) return fail(launcher_dir.error());
                    if (auto ok = migrate_legacy_layout(services.config, *launcher_dir); !ok) return fail(ok.error());
                    // Success carries no data, so the command answers JSON null.
                    return nullptr;
                  }});
}

}  // namespace ironvale::clients
