#pragma once
// The tray commands of the table: minimize_to_tray, restore_from_tray, hide_tray_status.
#include "shell/bridge.h"
#include "shell/windows.h"

namespace ironvale::shell {

void register_window_commands(Bridge& bridge, Windows& windows);

}  // namespace ironvale::shell
