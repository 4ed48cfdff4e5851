#pragma once
// The depth-first walk shared by the executable search, the name search and the
// unfinished-download scan.
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/files.h"

namespace ironvale::clients {

namespace fs = std::filesystem;

// `visit` sees every entry that is not a real folder and returns false to end the walk.
void walk_tree(const fs::path& root, const std::function<bool(const fs::path& dir, const platform::DirEntry& entry)>& visit);

inline bool is_game(std::string_view game, std::string_view id) { return game == id; }

}  // namespace ironvale::clients
