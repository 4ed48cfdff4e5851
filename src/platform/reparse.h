#pragma once
// Which Windows reparse points are links. Only symbolic links and junctions lead elsewhere;
// other reparse points (cloud placeholders, deduplicated files, app execution aliases' data)
// are ordinary files and folders to the launcher. Kept free of OS headers so both builds test it.
#include <cstdint>

namespace ironvale::platform {

inline constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003u;  // junction
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000Cu;

constexpr bool is_link_reparse_tag(std::uint32_t tag) { return tag == kReparseTagMountPoint || tag == kReparseTagSymlink; }

}  // namespace ironvale::platform
