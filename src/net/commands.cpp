#include "net/register.h"
#include "net/shared_http.h"
#include "net/url_policy.h"

namespace ironvale::net {

void register_commands(shell::Bridge& bridge, NetServices services) {
  using shell::ArgType;
  using shell::Mode;
  bridge.add({"open_url", {{"url", ArgType::text}}, Mode::main, [services](const Json& args) -> Result<Json> {
                    const auto url = args.at("url").get<std::string>();
                    if (auto ok = check_openable_url(url); !ok) return fail(ok.error());
                    // The URL exactly as the page sent it, not the lower-cased copy.
                    if (auto ok = services.open_url(url); !ok) return fail(ok.error());
                    return nullptr;
                  }});
  bridge.add({"http_get_json", {{"url", ArgType::text}}, Mode::task, [services](const Json& args) -> Result<Json> {
                    const auto url = args.at("url").get<std::string>();
                    // Refused URLs never reach the network.
                    if (auto ok = check_url_allowed(url); !ok) return fail(ok.error());
                    auto text = services.runtime.run_blocking([&] { return fetch_text(services.shared_http, url); });
                    if (!text) return fail(text.error());
                    return *text;  // unparsed: the page reads the JSON itself
                  }});
}

}  // namespace ironvale::net
