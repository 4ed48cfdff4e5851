#pragma once
// The tuned client settings of each expansion, applied to WTF/Config.wtf in list order.
#include <span>
#include <string_view>
#include <utility>

namespace ironvale::graphics {

using ProfileEntry = std::pair<std::string_view, std::string_view>;

extern const std::span<const ProfileEntry> CATA_PERFORMANCE_PROFILE;
extern const std::span<const ProfileEntry> PANDARIA_PERFORMANCE_PROFILE;
extern const std::span<const ProfileEntry> WOTLK_PERFORMANCE_PROFILE;
// Only for ids other than the three, before the cata table (whose gxVSync "1" then wins).
extern const std::span<const ProfileEntry> BASE_PERFORMANCE_PROFILE;

}  // namespace ironvale::graphics
