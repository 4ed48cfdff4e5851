#pragma once
// Protection of a saved password for the current user of this machine. Windows: DPAPI
// (CryptProtectData, CRYPTPROTECT_UI_FORBIDDEN). Linux: AES-256-GCM under a per-user key that
// the Secret Service keeps. Bytes protected here cannot be read back by another user or machine.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ironvale::platform {

// The facility's name as the player reads it in errors: "DPAPI", or the Linux one.
std::string_view data_protection_name();

// Failures carry the system's text only; the caller puts "{name} encrypt: " or
// "{name} decrypt: " in front.
Result<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> plain);
Result<std::vector<std::uint8_t>> unprotect_for_user(std::span<const std::uint8_t> protected_bytes);

}  // namespace ironvale::platform
