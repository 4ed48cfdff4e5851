#pragma once
// A launcher for the launch tests, built on the graphics fixture (settings and folders in a temp
// root, the launcher folder root/app, a stand-in Vulkan loader): the launch services with their
// diagnostic lines, hooks that record the pauses and the hand-overs, and the client stand-in.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "graphics/graphics_fixture.h"
#include "launch/play.h"
#include "launch/services.h"

namespace ironvale::testing {

struct LaunchFixture : GraphicsFixture {
  std::vector<std::string> lines;  // the launch's diagnostic lines
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<launch::AutologinInput> handed;
  std::vector<fs::path> started;  // executables a fake start saw

  LaunchFixture();
  ~LaunchFixture();

  launch::LaunchServices launch_services();
  // Pauses are recorded and not waited; the start is recorded and gives no process.
  launch::PlayHooks fake_start_hooks();
  // Real starts, real pauses (recorded too); the hand-over is kept.
  launch::PlayHooks real_start_hooks();

  launch::PlayRequest request(const fs::path& folder, const std::string& game = "wotlk",
                              const std::string& host = "logon.example.net");
  std::string autologin_log_text() const;
  bool has_line(std::string_view prefix) const;
};

// The stand-in as `folder`/Wow.exe with its settings beside it; false where it cannot run here
// (no Wine on a Linux machine).
bool install_standin(const fs::path& folder, const Json& settings);
std::vector<Json> standin_events(const fs::path& folder, const std::string& name = "");
// Waits until the stand-in has recorded `count` events named `name`.
bool wait_for_events(const fs::path& folder, const std::string& name, std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
// Asks every stand-in of the folder to end and waits for it.
void stop_standin(const fs::path& folder);

// Where a started client's environment comes from in these tests: the machine's own, with a
// private quiet Wine prefix on Linux (the one the Windows test runs use).
void prepare_client_environment(platform::Context& context);

}  // namespace ironvale::testing
