#pragma once
// The automatic login's run over the client's desktop: find the window, take the foreground,
// wait for the login screen, type the password, press Enter and watch for a connection, with
// retries inside a safety limit. The outcome is only lines of the log.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/client_desktop.h"

namespace ironvale::launch {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Every wait and limit of a run. The defaults are the product's; tests shorten them.
struct DriverTiming {
  milliseconds window_limit{25'000};
  milliseconds window_poll{120};
  milliseconds focus_limit{5'000};
  // Pauses after failed focus attempts 0, 1 and 2; every later attempt waits the last one.
  milliseconds focus_pauses[4] = {milliseconds{0}, milliseconds{400}, milliseconds{1'200}, milliseconds{2'000}};
  milliseconds refocus_alive{250};
  milliseconds refocus_ready{600};
  milliseconds ready_first{12'000};
  milliseconds ready_retry{4'000};
  milliseconds signal_wait{50};
  milliseconds ready_pass{120};
  milliseconds after_ready{1'500};
  milliseconds safety{45'000};
  milliseconds key_pause{18};
  milliseconds click_pause{40};
  milliseconds connection_wait{4'000};
  double account_click_height = 0.515;
  double password_click_height = 0.605;
};

// The run's sense of time. The product sleeps for real and ends its sleeps early when the
// application quits; tests move a virtual clock instead.
class DriverClock {
 public:
  virtual ~DriverClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(milliseconds pause) = 0;
  // The application is quitting: the run ends at its next step.
  virtual bool stop_requested() = 0;
};

struct DriverInput {
  std::uint32_t pid = 0;
  // Whether the client process still runs (a failing query counts as not running).
  std::function<bool()> alive;
  // Read in place, never copied: the owner wipes them when the run is over.
  const std::string* username = nullptr;
  const std::string* password = nullptr;
  fs::path client_folder;
  std::string game;
};

struct Driver {
  platform::ClientDesktop& desktop;
  DriverClock& clock;
  DriverTiming timing;
  // One log line under the game's tag.
  std::function<void(std::string_view message)> log;
};

// Runs the whole automatic login and writes its lines, the last one "finalizado OK" or
// "ERROR: {message}". True on success.
bool run_autologin(Driver& driver, const DriverInput& input);

// The window handle as the log shows it: "0x" and lower-case hexadecimal digits.
std::string window_text(platform::WindowId window);

// fraction × height as an integer, saturating at the 32-bit range; not a number gives 0.
std::int64_t scaled_height(double fraction, std::int64_t height);

}  // namespace ironvale::launch
