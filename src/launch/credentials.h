#pragma once
// The login the page passes to a launch, the remembered login of each expansion (its password
// kept only in the form the user's data protection gives it) and the launch credentials.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "launch/autologin.h"
#include "launch/services.h"
#include "settings/config.h"

namespace ironvale::launch {

struct GameLoginRequest {
  std::optional<std::string> username;
  std::optional<std::string> password;
  bool remember = false;
  bool useSaved = false;
};

// The page's `login` object: absent or null texts allowed, both flags required.
Result<GameLoginRequest> login_request_from_json(const Json& value);

struct AutologinState {
  bool enabled = false;
  std::string username;
  bool hasPassword = false;
  bool operator==(const AutologinState&) const = default;
};

// {"enabled", "username", "hasPassword"} in that order.
Json to_json(const AutologinState& state);

AutologinState read_autologin_state(const settings::LauncherConfig& config, std::string_view game);
AutologinState get_autologin_state(const LaunchServices& services, std::string_view game);
// Forgets the expansion's remembered login; the others stay.
Result<AutologinState> clear_autologin_credentials(const LaunchServices& services, std::string_view game);

// None without a login; the remembered login with useSaved; otherwise the typed one, which is
// remembered or makes the expansion forget an earlier one.
Result<std::optional<LaunchCredentials>> resolve_launch_credentials(const LaunchServices& services, std::string_view game,
                                                                    const std::optional<GameLoginRequest>& login);

}  // namespace ironvale::launch
