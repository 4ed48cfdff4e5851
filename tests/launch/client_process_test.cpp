// The started client as the stand-in sees it: its folder as working directory, no arguments,
// the null device as its standard streams; its state while it runs and after it ended; on
// Linux, Wine found or named, its DXVK override, and no zombie left behind.
#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "common/text.h"
#include "launch/launch_fixture.h"
#include "platform/client_process.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using testing::write_text;

class StartClient : public ::testing::Test {
 protected:
  // A temp root for each test, with the folder's name holding ñ so that a path that is not ASCII
  // reaches the start.
  testing::TempDir root{"client-process"};
  platform::Context context = testing::test_context(root.path());
  fs::path folder = root / path_from_utf8("Juego con ñ");

  // Prepares the context's environment for starting the client before each test.
  void SetUp() override { testing::prepare_client_environment(context); }

  // Polls the process's state every 50 ms, up to 600 times, which waits for about 30 seconds at
  // most.
  bool wait_state(const platform::ClientProcess& process, platform::ClientProcess::State state) {
    for (int i = 0; i < 600; ++i) {
      if (process.state() == state) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

TEST_F(StartClient, RunsTheClientInItsFolderWithNothingButTheNullDevice) {
  // install_standin returning false means Wine is not available, and the test is skipped.
  if (!testing::install_standin(folder, {{"no_window", true}, {"exit_after_ms", 60000}})) GTEST_SKIP() << "no Wine";
  auto process = platform::start_client(context, folder / "Wow.exe", folder);
  ASSERT_TRUE(process) << process.error();
  EXPECT_NE(process->id(), 0u);
  ASSERT_TRUE(testing::wait_for_events(folder, "started", 1));
  const Json started = testing::standin_events(folder, "started").at(0);
  // argc is 1, so the client is started with its own name and no arguments.
  EXPECT_EQ(started["argc"], 1) << started.dump();
  EXPECT_TRUE(ends_with(started["cwd"].get<std::string>(), "Juego con ñ")) << started.dump();
  for (const char* stream : {"stdin", "stdout", "stderr"})
    EXPECT_EQ(started[stream], "char") << stream << ": " << started.dump();
  // Without a d3d9.dll in the folder, no d3d9 override is given to Wine.
  EXPECT_EQ(started["winedlloverrides"].get<std::string>().find("d3d9"), std::string::npos);
  EXPECT_EQ(process->state(), platform::ClientProcess::State::running);

  write_text(folder / "standin.quit", "");
  EXPECT_TRUE(wait_state(*process, platform::ClientProcess::State::ended));
#ifndef _WIN32
  // The client is not the launcher's child: it never lingers as a zombie of ours.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(process->id()), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
#endif
  // After release the handle is empty and its state reads as unknown.
  process->release();
  EXPECT_TRUE(process->empty());
  EXPECT_EQ(process->state(), platform::ClientProcess::State::unknown);
}

TEST_F(StartClient, AMissingExecutableOrFolderGivesTheSystemsText) {
  fs::create_directories(folder);
  // The folder exists but holds no Wow.exe, so the start fails with a non-empty error text.
  auto process = platform::start_client(context, folder / "Wow.exe", folder);
  ASSERT_FALSE(process);
  EXPECT_FALSE(process.error().empty());

  if (!testing::install_standin(folder, {{"no_window", true}, {"exit_after_ms", 1}})) return;
  // The executable now exists but the working folder does not, which also must fail.
  process = platform::start_client(context, folder / "Wow.exe", root / "gone");
  ASSERT_FALSE(process);
  EXPECT_FALSE(process.error().empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(testing::standin_events(folder).empty()) << "nothing started";
}

#ifndef _WIN32
TEST_F(StartClient, TellsWineToPreferTheDeployedDirect3D) {
  if (!testing::install_standin(folder, {{"crash_with_d3d9", false}, {"no_window", true}, {"exit_after_ms", 1}}))
    GTEST_SKIP() << "no Wine";
  write_text(folder / "d3d9.dll", "not really a library");
  auto process = platform::start_client(context, folder / "Wow.exe", folder);
  ASSERT_TRUE(process) << process.error();
  ASSERT_TRUE(testing::wait_for_events(folder, "started", 1));
  // With a d3d9.dll beside the executable, Wine is told to disable mscoree and mshtml and to load
  // d3d9 native first, then builtin.
  EXPECT_EQ(testing::standin_events(folder, "started").at(0)["winedlloverrides"], "mscoree,mshtml=;d3d9=n,b");
  EXPECT_TRUE(wait_state(*process, platform::ClientProcess::State::ended));
}

TEST_F(StartClient, WithoutWineSaysWhatToInstallAndStartsNothing) {
  if (!testing::install_standin(folder, {{"no_window", true}, {"exit_after_ms", 1}})) GTEST_SKIP() << "no Wine";
  const fs::path empty_bin = root / "bin";
  fs::create_directories(empty_bin);
  // First WINE is unset with an empty folder on PATH, then WINE names a file that does not exist;
  // both must fail the same way.
  for (const auto& [wine, path] : std::vector<std::pair<std::string, std::string>>{
           {"", path_to_utf8(empty_bin)}, {path_to_utf8(root / "no-such-wine"), path_to_utf8(empty_bin)}}) {
    context.environment["PATH"] = path;
    if (wine.empty())
      context.environment.erase("WINE");
    else
      context.environment["WINE"] = wine;
    auto process = platform::start_client(context, folder / "Wow.exe", folder);
    // The error starts with "No se encontro Wine" and says what to install.
    ASSERT_FALSE(process);
    EXPECT_TRUE(process.error().starts_with("No se encontro Wine")) << process.error();
    EXPECT_NE(process.error().find("Instala Wine"), std::string::npos);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(testing::standin_events(folder).empty()) << "nothing started";
}

TEST_F(StartClient, TheWineVariableNamesTheProgramToUse) {
  if (!testing::install_standin(folder, {{"no_window", true}, {"exit_after_ms", 1}})) GTEST_SKIP() << "no Wine";
  // A wrapper that leaves a mark, then runs the real Wine.
  const fs::path wrapper = root / "my-wine";
  // The wrapper writes its arguments to wrapper-ran, then runs wine with the same arguments.
  write_text(wrapper, "#!/bin/sh\necho \"$@\" > '" + path_to_utf8(root / "wrapper-ran") + "'\nexec wine \"$@\"\n");
  // owner_all gives the owner the execute permission the shell script needs.
  fs::permissions(wrapper, fs::perms::owner_all);
  context.environment["WINE"] = path_to_utf8(wrapper);
  auto process = platform::start_client(context, folder / "Wow.exe", folder);
  ASSERT_TRUE(process) << process.error();
  ASSERT_TRUE(testing::wait_for_events(folder, "started", 1));
  // The only argument given to the program named by WINE is the executable's path.
  EXPECT_EQ(testing::read_text(root / "wrapper-ran"), path_to_utf8(folder / "Wow.exe") + "\n");
}
#endif

}  // namespace
}  // namespace ironvale
