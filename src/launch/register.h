#pragma once
// The launch commands: play_game and the remembered login's state and removal.
#include "launch/services.h"
#include "shell/bridge.h"

namespace ironvale::launch {

void register_commands(shell::Bridge& bridge, LaunchServices services);

}  // namespace ironvale::launch
