#pragma once
// Keeps a file open the way another program (the game) would, until the handle goes.
#include <filesystem>
#include <memory>

namespace ironvale::testing {

struct HeldFile {
  virtual ~HeldFile() = default;
};

// Windows: opened for reading, shared for reading only, as a running game holds its files.
std::unique_ptr<HeldFile> hold_open(const std::filesystem::path& path);

}  // namespace ironvale::testing
