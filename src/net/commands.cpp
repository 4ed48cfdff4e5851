#include "net/commands.h"

#include "net/shared_http.h"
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
  app.bridge.add({"http_get_json", {{"url", ArgType::text}}, Mode::task, [&app](const Json& args) -> Result<Json> {
                    const auto url = args.at("url").get<std::string>();
                    // Refused URLs never reach the network.
                    if (auto ok = check_url_allowed(url); !ok) return fail(ok.error());
                    auto text = fetch_text(app.shared_http, url);
                    if (!text) return fail(text.error());
                    return *text;  // unparsed: the page reads the JSON itself
                  }});
}

}  // namespace ironvale::net
