/*
 * Registers the install_launcher_update bridge command as a task. Its handler reads the four typed
 * arguments into an UpdateRequest and builds an UpdateEnvironment from the services, leaving style
 * and no-data limit at their defaults. It runs the install on the task runtime's blocking path, so
 * a failure becomes the command's error text and success becomes a null result.
 */
#include "update/installer.h"
#include "update/register.h"

namespace ironvale::update {

void register_commands(shell::Bridge& bridge, UpdateServices services) {
  using shell::ArgType;
  using shell::Mode;
  bridge.add({"install_launcher_update",
                  {{"url", ArgType::text}, {"fileName", ArgType::text}, {"sha256", ArgType::text}, {"size", ArgType::u64}},
                  Mode::task,
                  [services](const Json& args) -> Result<Json> {
                    UpdateRequest request{args.at("url").get<std::string>(), args.at("fileName").get<std::string>(),
                                          args.at("sha256").get<std::string>(), args.at("size").get<std::uint64_t>()};
                    UpdateEnvironment env{services.context, services.make_http_client, services.start_process,
                                          services.exit_process};
                    // run_blocking carries the install's Status back; only its error text is kept
                    // for the page.
                    if (auto ok = services.runtime.run_blocking([&] { return install_launcher_update(env, request); }); !ok)
                      return fail(ok.error());
                    return nullptr;
                  }});
}

}  // namespace ironvale::update
