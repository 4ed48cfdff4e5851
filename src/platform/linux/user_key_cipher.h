#pragma once
// The sealed form of a saved password on Linux: AES-256-GCM under the user's key, laid out as
// one version byte, a 12-byte random nonce, the ciphertext and the 16-byte tag. The version byte
// is bound into the tag, so a blob altered anywhere fails as a whole.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace ironvale::platform {

inline constexpr std::size_t user_key_size = 32;
using UserKey = std::array<std::uint8_t, user_key_size>;

inline constexpr std::uint8_t sealed_version = 1;
inline constexpr std::size_t sealed_nonce_size = 12;
inline constexpr std::size_t sealed_tag_size = 16;
inline constexpr std::size_t sealed_overhead = 1 + sealed_nonce_size + sealed_tag_size;

// Failures are the texts a player reads after "{name} encrypt: " or "{name} decrypt: ".
Result<std::vector<std::uint8_t>> seal_with_key(const UserKey& key, std::span<const std::uint8_t> plain);
// Tells a blob of another layout (too short, unknown version) from one that does not open
// under this key (another user's key, or altered bytes).
Result<std::vector<std::uint8_t>> open_with_key(const UserKey& key, std::span<const std::uint8_t> sealed);
// A blob that open_with_key could at least try: the right version and long enough.
Status check_sealed_layout(std::span<const std::uint8_t> sealed);

}  // namespace ironvale::platform
