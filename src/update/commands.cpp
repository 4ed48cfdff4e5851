#include "shell/app.h"
#include "update/installer.h"

namespace ironvale::update {

void register_commands(shell::App& app) {
  using shell::ArgType;
  using shell::Mode;
  app.bridge.add({"install_launcher_update",
                  {{"url", ArgType::text}, {"fileName", ArgType::text}, {"sha256", ArgType::text}, {"size", ArgType::u64}},
                  Mode::task,
                  [&app](const Json& args) -> Result<Json> {
                    UpdateRequest request{args.at("url").get<std::string>(), args.at("fileName").get<std::string>(),
                                          args.at("sha256").get<std::string>(), args.at("size").get<std::uint64_t>()};
                    UpdateEnvironment env{app.context, app.make_http_client, app.start_process, app.exit_process};
                    if (auto ok = install_launcher_update(env, request); !ok) return fail(ok.error());
                    return nullptr;
                  }});
}

}  // namespace ironvale::update
