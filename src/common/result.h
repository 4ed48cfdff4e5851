#pragma once
// Failures travel as values carrying the text the player sees.
#include <expected>
#include <string>

namespace ironvale {

template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace ironvale
