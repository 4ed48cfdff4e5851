/*
 * Gathers the command table: each subsystem's register function runs in a fixed order, then the
 * window commands are added. Because Bridge::add throws on a repeated name, two subsystems that
 * claim one command abort registration.
 */
#include "shell/app.h"
#include "shell/window_commands.h"

namespace ironvale {
namespace settings { void register_commands(shell::App& app); }
namespace net { void register_commands(shell::App& app); }
namespace clients { void register_commands(shell::App& app); }
namespace download { void register_commands(shell::App& app); }
namespace update { void register_commands(shell::App& app); }
}  // namespace ironvale

namespace ironvale::shell {

void register_commands(App& app) {
  settings::register_commands(app);
  net::register_commands(app);
  clients::register_commands(app);
  download::register_commands(app);
  update::register_commands(app);
  register_window_commands(app.bridge, app.windows);
}

}  // namespace ironvale::shell
