#pragma once
namespace ironvale::shell {
struct App;
}

namespace ironvale::net {

// Adds open_url and http_get_json to the command table.
void register_commands(shell::App& app);

}  // namespace ironvale::net
