#pragma once
// Reference resolution for absolute URLs: where a redirect's Location sends a request. The
// HTTP clients that follow redirects themselves use it, so it lives below the platform layer.
#include <string>
#include <string_view>

namespace ironvale {

// Resolves `reference` (absolute, network-path, absolute-path, relative-path, query-only,
// fragment-only or empty) against the absolute URL `base`, with dot segments removed.
std::string resolve_location(std::string_view base, std::string_view reference);

// Removes "." and ".." segments from a URL path.
std::string remove_dot_segments(std::string_view path);

}  // namespace ironvale
