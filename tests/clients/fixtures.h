#pragma once
// Client folders on disk for the client tests: one per expansion, with leftovers, links and
// locks where a case needs them.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clients/detection.h"
#include "app/app.h"
#include "support/temp_dir.h"

namespace ironvale::testing {

// A temp root with an App whose launcher folder is root/app.
struct ClientsFixture {
  TempDir root{"clients"};
  std::unique_ptr<app::App> app;

  ClientsFixture();
  clients::ClientSources sources() { return {app->context, app->config, app->unfinished}; }
  fs::path launcher_dir() const { return root / "app"; }
  // Stores a settings value directly (no validation), as an older launcher may have.
  void set(std::string settings::LauncherConfig::*member, const fs::path& value);
};

// A complete client of `game` in `dir`: every required file non-empty, Wow.exe of the size the
// expansion expects (Pandaria also gets Wow-64.exe).
void make_client(const fs::path& dir, const std::string& game);
// Only an executable.
void make_executable(const fs::path& dir, const std::string& name = "Wow.exe");

// A link at `link` to the folder `target`: a symbolic link, or a junction on Windows. False when
// this system cannot make one (then the test is skipped).
bool make_dir_link(const fs::path& target, const fs::path& link);
bool make_file_link(const fs::path& target, const fs::path& link);

// Keeps a file open so that no other opener may delete or rename it (Windows share modes).
// Returns nullptr where the system has no such lock.
std::shared_ptr<void> hold_exclusively(const fs::path& file);

std::vector<std::string> names_in(const fs::path& dir);

// The error text of a result, or a marker when it succeeded (reading error() then is undefined).
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<sin error>") : result.error();
}

}  // namespace ironvale::testing
