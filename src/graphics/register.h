#pragma once
// The graphics commands: the Vulkan probe, the DXVK layer and the client's WTF files.
#include "graphics/services.h"
#include "shell/bridge.h"

namespace ironvale::graphics {

void register_commands(shell::Bridge& bridge, GraphicsServices services);

}  // namespace ironvale::graphics
