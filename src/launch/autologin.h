#pragma once
// The automatic login: one driver thread per launch that types the password into the client's
// login screen and watches its Logs folder. Its whole outcome is lines in autologin.log.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/client_process.h"

namespace ironvale::launch {

namespace fs = std::filesystem;

struct LaunchServices;

// A user name and a password in memory for one launch; the password is wiped when it goes.
struct LaunchCredentials {
  std::string username;
  std::string password;

  LaunchCredentials() = default;
  LaunchCredentials(std::string user, std::string pass);
  LaunchCredentials(LaunchCredentials&& other) noexcept;
  LaunchCredentials& operator=(LaunchCredentials&& other) noexcept;
  LaunchCredentials(const LaunchCredentials&) = delete;
  LaunchCredentials& operator=(const LaunchCredentials&) = delete;
  ~LaunchCredentials();
};

struct AutologinInput {
  platform::ClientProcess process;
  LaunchCredentials credentials;
  fs::path client_folder;
  std::string game;
};

// Starts the driver on a thread of its own and returns at once.
void start_autologin(const LaunchServices& services, AutologinInput input);

// One line "[autologin:{tag}] {message}" on the diagnostic stream and "[{tag}] {message}" appended
// to autologin.log in the settings folder. Never fails towards its caller.
void autologin_log(const LaunchServices& services, std::string_view tag, std::string_view message);

}  // namespace ironvale::launch
