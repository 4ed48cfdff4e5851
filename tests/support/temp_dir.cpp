/*
 * Creates a uniquely named directory under the system temp directory for one test, and removes it
 * with everything inside on destruction. test_context builds a platform::Context whose paths all
 * lie under a given root. write_text and read_text move raw bytes, creating parent directories on
 * write.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"

namespace ironvale::testing {

TempDir::TempDir(const std::string& hint) {
  std::random_device rd;
  // Two random_device draws are joined in decimal, so concurrent tests with the same hint get
  // different directories.
  path_ = fs::temp_directory_path() / ("ironvale-" + hint + "-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only entries left by a test would stop the removal on Windows.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are left alone, so no attribute change reaches outside the directory. An iteration
    // error ends the loop quietly, and remove_all with an error code never throws from the
    // destructor.
    if (!it->is_symlink(ec)) platform::set_readonly_attribute(it->path(), false);
  }
  fs::remove_all(path_, ec);
}

platform::Context test_context(const fs::path& root) {
  platform::Context ctx;
  ctx.executable = root / "app" / "ironvale-launcher.exe";
  ctx.roaming_appdata = root / "roaming";
  ctx.local_appdata = root / "local";
  ctx.temp_dir = root / "temp";
  ctx.fixed_fallback = root / "fixed";
  // Only app and temp are created; the roaming, local and fixed paths are left absent for the code
  // under test.
  fs::create_directories(root / "app");
  fs::create_directories(root / "temp");
  return ctx;
}

void write_text(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ironvale::testing
