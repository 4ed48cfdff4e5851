#include "launch/autologin.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <stop_token>

#include "launch/driver.h"
#include "launch/services.h"
#include "platform/file_output.h"

namespace ironvale::launch {

namespace {

// Zeroes the whole buffer of the text, including what lies past its end after a shrink,
// through volatile stores the compiler may not drop as dead.
void wipe(std::string& text) {
  text.resize(text.capacity());
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// A log line stays one line whatever a user name or a game id holds.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  return out;
}

// Real time for the driver; its pauses end early when the application quits. The pauses poll
// the stop token in short slices instead of waiting on it: with GCC 12's libstdc++ a stop
// callback that ends while the stopping thread still runs it can wait forever on a lost
// wake-up (seen under Wine), which would hold the launcher's exit.
class RuntimeClock : public DriverClock {
 public:
  explicit RuntimeClock(std::stop_token stop) : stop_(std::move(stop)) {}
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(milliseconds pause) override {
    constexpr milliseconds slice{10};
    const auto end = now() + pause;
    for (auto left = pause; left > milliseconds::zero() && !stop_.stop_requested();
         left = std::chrono::duration_cast<milliseconds>(end - now()))
      std::this_thread::sleep_for(std::min(left, slice));
  }
  bool stop_requested() override { return stop_.stop_requested(); }

 private:
  std::stop_token stop_;
};

void drive(const LaunchServices& services, AutologinInput& input, std::stop_token stop) {
  const auto log = [&](std::string_view message) { autologin_log(services, input.game, message); };
  auto desktop = services.desktop ? services.desktop() : platform::open_client_desktop();
  if (!desktop || !*desktop) {
    log("proceso " + std::to_string(input.process.id()) + " lanzado, iniciando autologin");
    log("ERROR: " + (desktop ? std::string("sin escritorio") : desktop.error()));
    return;
  }
  RuntimeClock clock(std::move(stop));
  Driver driver{**desktop, clock, DriverTiming{}, log};
  const DriverInput run{input.process.id(),
                        [&input] { return input.process.state() == platform::ClientProcess::State::running; },
                        &input.credentials.username,
                        &input.credentials.password,
                        input.client_folder,
                        input.game};
  run_autologin(driver, run);
}

}  // namespace

LaunchCredentials::LaunchCredentials(std::string user, std::string pass)
    : username(std::move(user)), password(std::move(pass)) {}

LaunchCredentials::LaunchCredentials(LaunchCredentials&& other) noexcept
    : username(std::move(other.username)), password(std::move(other.password)) {
  // A short password lives inside the string object itself, and a move copies it.
  wipe(other.password);
}

LaunchCredentials& LaunchCredentials::operator=(LaunchCredentials&& other) noexcept {
  if (this != &other) {
    wipe(password);
    username = std::move(other.username);
    password = std::move(other.password);
    wipe(other.password);
  }
  return *this;
}

LaunchCredentials::~LaunchCredentials() { wipe(password); }

void autologin_log(const LaunchServices& services, std::string_view tag, std::string_view message) {
  const std::string tag_text = one_line(tag);
  const std::string text = one_line(message);
  const std::string diagnostic = "[autologin:" + tag_text + "] " + text;
  if (services.diagnostic) {
    services.diagnostic(diagnostic);
  } else {
    const std::string line = diagnostic + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  // Beside config.json; the settings store makes the folder, this never does.
  if (!services.context.roaming_appdata || services.context.roaming_appdata->empty()) return;
  const fs::path file = *services.context.roaming_appdata / "Ironvale" / "NewLauncher" / "autologin.log";
  platform::OutputFile out;
  if (out.open(file, platform::OutputFile::Mode::shared_append)) return;
  (void)out.write("[" + tag_text + "] " + text + "\n");
  (void)out.close();
}

void start_autologin(const LaunchServices& services, AutologinInput input) {
  // The job outlives the command that started it: it keeps copies of the services (whose
  // references are the application's) and owns the input.
  auto owned = std::make_shared<AutologinInput>(std::move(input));
  services.runtime.start_job([services, owned](std::stop_token stop) {
    drive(services, *owned, std::move(stop));
    owned->process.release();
    LaunchCredentials gone = std::move(owned->credentials);
  });
}

}  // namespace ironvale::launch
