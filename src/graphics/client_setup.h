#pragma once
// The client preparations a game launch makes before it starts a managed client: the DXVK layer,
// its crash fallback, the tuned profile and the realm list. Every edit goes through a temporary
// file renamed into place, so a crash never leaves a torn Config.wtf or a truncated d3d9.dll.
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "graphics/services.h"

namespace ironvale::graphics {

namespace fs = std::filesystem;

// Deploys the DXVK build the driver suits into `client` when Vulkan is enabled and supported,
// withdraws it otherwise.
Status sync_dxvk_to_client(const GraphicsServices& services, const fs::path& client);

// The fallback after a client died at start with the layer in place: removes the layer, resets
// WTF/Config.wtf to the realm list and locale, and switches Vulkan off. Never fails.
void disable_vulkan_for_client(const GraphicsServices& services, const fs::path& client);

// Applies the game's performance profile to WTF/Config.wtf: one read, one write.
Status apply_performance_profile(const GraphicsServices& services, const fs::path& client, std::string_view game);

// Sets the realm list line of a realmlist.wtf or Config.wtf (the host written unescaped).
Status set_realmlist_in_file(const fs::path& path, std::string_view host);

// Sets `SET key "value"` with the value trimmed and escaped. A value with a line break or
// another control character is refused and nothing is written.
Status set_config_wtf_value(const fs::path& path, std::string_view key, std::string_view value);

// Replaces WTF/Config.wtf with the realm list (the deployment's host when `host` is blank) and
// the Spanish locale.
Status write_clean_config_wtf(const fs::path& client, std::string_view host);

}  // namespace ironvale::graphics
