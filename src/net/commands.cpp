#include "net/url_policy.h"
#include "shell/app.h"

namespace ironvale::net {

void register_commands(shell::App& app) {
  using shell::ArgType;
  using shell::Mode;
  app.bridge.add({"open_url", {{"url", ArgType::text}}, Mode::main, [&app](const Json& args) -> Result<Json> {
                    const auto url = args.at("url").get<std::string>();
                    if (auto ok = check_openable_url(url); !ok) return fail(ok.error());
                    // The URL exactly as the page sent it, not the lower-cased copy.
                    if (auto ok = app.open_url(url); !ok) return fail(ok.error());
                    return nullptr;
                  }});
}

}  // namespace ironvale::net
