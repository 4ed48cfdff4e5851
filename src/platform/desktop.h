#pragma once
// Hand-offs to the desktop: the system's URL opener and its folder picker.
#include <optional>
#include <string>

#include "common/result.h"

namespace ironvale::platform {

// Hands `url` as one argument to the system's default handler, never through a shell.
Status open_with_system(const std::string& url);

// Shows the native folder picker and waits; nullopt when cancelled or when no dialog can be shown.
std::optional<std::string> pick_folder(const std::string& title);

}  // namespace ironvale::platform
