#pragma once
// Which Windows reparse points are links. Only symbolic links and junctions lead elsewhere;
// other reparse points (cloud placeholders, deduplicated files, app execution aliases' data)
// are ordinary files and folders to the launcher. Kept free of OS headers so both builds test it.
#include <cstdint>

namespace ironvale::platform {

inline constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003u;  // junction
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000Cu;

// Asked only of entries that carry the reparse attribute. A tag that could not be read (0) is
// taken as a link: not following an unknown reparse point is the safe side, and Wine shows a
// Unix link that way.
constexpr bool is_link_reparse_tag(std::uint32_t tag) {
  return tag == 0 || tag == kReparseTagMountPoint || tag == kReparseTagSymlink;
}

}  // namespace ironvale::platform
