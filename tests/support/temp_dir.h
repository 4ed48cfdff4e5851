#pragma once
#include <filesystem>
#include <string>

#include "platform/context.h"

namespace ironvale::testing {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& hint = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// A context whose folders all live below `root`: exe in root/app, roaming and local app
// data, temp and the fixed fallback in their own sub-folders.
platform::Context test_context(const fs::path& root);

// Writes `bytes` to `path`, creating parent folders.
void write_text(const fs::path& path, const std::string& bytes);
std::string read_text(const fs::path& path);

}  // namespace ironvale::testing
