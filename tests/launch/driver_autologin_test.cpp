// The automatic login's log file, the wiping of the password, and the run as a job of the
// runtime that ends early when the application quits.
#include <gtest/gtest.h>

#include "launch/autologin.h"
#include "launch/driver_fake.h"
#include "launch/services.h"
#include "settings/config.h"
#include "shell/runtime.h"
#include "support/temp_dir.h"

namespace ironvale::testing {
namespace {

using namespace std::string_view_literals;

// Test rig whose settings folder lives in a fresh temporary directory; diagnostic lines may arrive
// from a runtime job's thread, so they are appended under the mutex.
struct LogRig {
  TempDir dir{"autologin"};
  platform::Context context = test_context(dir.path());
  settings::ConfigStore config{context};
  shell::TaskRuntime runtime{2};
  std::mutex mutex;
  std::vector<std::string> diagnostics;

  // Builds fresh services on each call, with a diagnostic callback that appends to this rig's
  // vector; the lambda holds this, so the rig must outlive the services and must not be moved.
  launch::LaunchServices services() {
    launch::LaunchServices s{context, config, runtime, {context, config}};
    s.diagnostic = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      diagnostics.emplace_back(line);
    };
    return s;
  }
  // Dereferences roaming_appdata, so it must not be called after the optional is reset.
  fs::path folder() const { return *context.roaming_appdata / "Ironvale" / "NewLauncher"; }
  fs::path log_file() const { return folder() / "autologin.log"; }
};

TEST(AutologinLog, AppendsOneLinePerEventBesideTheSettings) {
  LogRig rig;
  fs::create_directories(rig.folder());
  write_text(rig.log_file(), "[cata] earlier line\n");
  launch::autologin_log(rig.services(), "wotlk", "foco en ventana OK");
  // The sv literal keeps the embedded NUL; traced through the expectation, the newline, the
  // carriage return and the NUL each become one space, so "linea" is followed by two spaces.
  launch::autologin_log(rig.services(), "launcher", "una\nlinea\r\0falsa"sv);
  EXPECT_EQ(read_text(rig.log_file()), "[cata] earlier line\n[wotlk] foco en ventana OK\n[launcher] una linea  falsa\n");
  // The diagnostic copy puts "autologin:" before the game, while the file line carries the game
  // alone.
  EXPECT_EQ(rig.diagnostics, (std::vector<std::string>{"[autologin:wotlk] foco en ventana OK",
                                                       "[autologin:launcher] una linea  falsa"}));
}

TEST(AutologinLog, WithoutTheSettingsFolderOnlyTheDiagnosticLineIsWritten) {
  LogRig rig;
  launch::autologin_log(rig.services(), "wotlk", "proceso 1 lanzado, iniciando autologin");
  EXPECT_FALSE(fs::exists(rig.folder())) << "the log never makes the folder";
  EXPECT_EQ(rig.diagnostics.size(), 1u);

  // With no roaming folder at all, the file step is skipped and the diagnostic line is still
  // written.
  rig.context.roaming_appdata.reset();
  launch::autologin_log(rig.services(), "wotlk", "finalizado OK");
  EXPECT_EQ(rig.diagnostics.back(), "[autologin:wotlk] finalizado OK");
}

TEST(AutologinLog, ALogFileThatCannotBeOpenedIsIgnored) {
  LogRig rig;
  fs::create_directories(rig.log_file());  // a folder where the file should be
  launch::autologin_log(rig.services(), "wotlk", "finalizado OK");
  // A failed open is silent: the diagnostic line still goes out and the folder is left in place.
  EXPECT_EQ(rig.diagnostics.size(), 1u);
  EXPECT_TRUE(fs::is_directory(rig.log_file()));
}

TEST(LaunchCredentials, AMoveLeavesNoCopyOfThePasswordBehind) {
  // One password short enough for the inline buffer described below and one of 100 characters, so
  // both storage cases are checked.
  for (const std::string& secret : {std::string("corta"), std::string(100, 'x')}) {
    launch::LaunchCredentials first("jugador", secret);
    launch::LaunchCredentials second(std::move(first));
    EXPECT_EQ(second.password, secret);
    EXPECT_TRUE(first.password.empty());
    // A short password lives in the string object itself: its whole buffer is zero now.
    const std::string_view buffer(first.password.data(), first.password.capacity());
    EXPECT_EQ(buffer.find_first_not_of('\0'), std::string_view::npos);

    // Move assignment onto a holder that already has a password is checked the same way: the
    // source buffer must be all zeros afterwards.
    launch::LaunchCredentials third("otro", "otra");
    third = std::move(second);
    EXPECT_EQ(third.password, secret);
    const std::string_view left(second.password.data(), second.password.capacity());
    EXPECT_EQ(left.find_first_not_of('\0'), std::string_view::npos);
  }
}

TEST(StartAutologin, RunsAsAJobThatTheQuittingApplicationEnds) {
  LogRig rig;
  fs::create_directories(rig.folder());
  // FakeDesktop takes a clock reference; with shows_at empty, the window is never shown whatever
  // this clock says.
  FakeClock unused;
  auto desktop = std::make_shared<FakeDesktop>(unused);
  desktop->shows_at = std::nullopt;  // the window never comes: the run would wait 25 s
  const auto started = std::chrono::steady_clock::now();
  {
    shell::TaskRuntime runtime{2};
    launch::LaunchServices services{rig.context, rig.config, runtime, {rig.context, rig.config}};
    services.diagnostic = [&](std::string_view line) {
      std::lock_guard lock(rig.mutex);
      rig.diagnostics.emplace_back(line);
    };
    // Each call hands the run a fresh copy of the scripted desktop.
    services.desktop = [desktop]() -> Result<std::unique_ptr<platform::ClientDesktop>> {
      return std::unique_ptr<platform::ClientDesktop>(std::make_unique<FakeDesktop>(*desktop));
    };
    launch::AutologinInput input;
    input.credentials = launch::LaunchCredentials("jugador", "secreto");
    input.client_folder = rig.dir / "cliente";
    input.game = "cata";
    launch::start_autologin(services, std::move(input));
    // Gives the job time to write its first two lines before the stop.
    std::this_thread::sleep_for(300ms);
  }  // the runtime ends: it raises the stop and waits for the job
  // Well under the 25 s window wait, so the stop cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The input sets no process id, so the run reports process 0.
  EXPECT_EQ(read_text(rig.log_file()),
            "[cata] proceso 0 lanzado, iniciando autologin\n[cata] esperando ventana del WoW (timeout 25s)...\n"
            "[cata] ERROR: AutoLogin detenido: el launcher se esta cerrando.\n");
  EXPECT_EQ(rig.diagnostics.back(), "[autologin:cata] ERROR: AutoLogin detenido: el launcher se esta cerrando.");
}

TEST(StartAutologin, WithoutADesktopTheRunSaysWhy) {
  LogRig rig;
  fs::create_directories(rig.folder());
  {
    shell::TaskRuntime runtime{2};
    launch::LaunchServices services{rig.context, rig.config, runtime, {rig.context, rig.config}};
    // The factory fails; its message follows "ERROR: " in the log, and no window wait is logged.
    services.desktop = []() -> Result<std::unique_ptr<platform::ClientDesktop>> { return fail("sin pantalla"); };
    launch::AutologinInput input;
    input.credentials = launch::LaunchCredentials("jugador", "secreto");
    input.game = "wotlk";
    launch::start_autologin(services, std::move(input));
    // Lets the run finish before the runtime ends, so the end of the runtime does not stop it.
    runtime.wait_idle();
  }
  EXPECT_EQ(read_text(rig.log_file()), "[wotlk] proceso 0 lanzado, iniciando autologin\n[wotlk] ERROR: sin pantalla\n");
}

}  // namespace
}  // namespace ironvale::testing
