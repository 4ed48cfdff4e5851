/*
 * Keeps each expansion's remembered login in the launcher config and turns a play request's login
 * into credentials for one launch. resolve_launch_credentials is the entry point. With no login
 * there are no credentials. With useSaved, the stored password is decrypted through the platform's
 * per-user data protection. A typed login is checked, then either stored encrypted (with remember)
 * or, without remember, the stored login is forgotten. Reads go through load_config and writes
 * through update; saved-login outcomes and empty typed logins are written to the autologin log.
 */
#include "launch/credentials.h"

#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "platform/data_protection.h"
#include "shell/bridge.h"

namespace ironvale::launch {

namespace {

constexpr std::string_view kLogTag = "launcher";
constexpr std::string_view kNotActiveText = "AutoLogin no esta activo.";
constexpr std::string_view kInvalidPasswordText = "Contraseña AutoLogin invalida.";
constexpr std::string_view kMissingLoginText = "Usuario y contraseña son obligatorios para entrar.";

// The enabled flag, account name and protected password of one expansion's remembered login;
// every id but pandaria and wotlk uses Cataclysm's.
template <typename Config>
auto fields_of(Config& c, std::string_view game) {
  // std::tie yields a tuple of references into the config, so assigning through it changes the
  // config. With a const config, they are const references.
  if (game == "pandaria") return std::tie(c.autologinPandariaEnabled, c.autologinPandariaUsername, c.autologinPandariaPassword);
  if (game == "wotlk") return std::tie(c.autologinWotlkEnabled, c.autologinWotlkUsername, c.autologinWotlkPassword);
  return std::tie(c.autologinEnabled, c.autologinUsername, c.autologinPassword);
}

void forget(settings::LauncherConfig& config, std::string_view game) {
  auto [enabled, username, password] = fields_of(config, game);
  enabled = false;
  username.clear();
  password.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) {
  // Volatile stores keep the zeroing of the decrypted bytes from being dropped as dead writes.
  volatile std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
  bytes.clear();
}

std::string data_protection_error(std::string_view what, const std::string& error) {
  return std::string(platform::data_protection_name()) + " " + std::string(what) + ": " + error;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<LaunchCredentials> saved_credentials(const LaunchServices& services, std::string_view game) {
  settings::LauncherConfig config = services.config.load_config();
  const AutologinState state = read_autologin_state(config, game);
  // The state's enabled also requires a non-blank username and stored password bytes. A flag left
  // on with no password therefore fails as not active.
  if (!state.enabled) return fail(std::string(kNotActiveText));
  // Element 2 is this game's protected password bytes.
  auto plain = platform::unprotect_for_user(std::get<2>(fields_of(config, game)));
  if (!plain) return fail(data_protection_error("decrypt", plain.error()));
  std::string password(plain->begin(), plain->end());
  wipe(*plain);
  // A password that is not valid UTF-8 is moved into a LaunchCredentials, so its destructor wipes
  // it before the error is returned.
  if (!is_valid_utf8(password)) {
    LaunchCredentials discard("", std::move(password));  // wiped as it goes
    return fail(std::string(kInvalidPasswordText));
  }
  return LaunchCredentials(state.username, std::move(password));
}

Result<std::optional<LaunchCredentials>> typed_credentials(const LaunchServices& services, std::string_view game,
                                                           const GameLoginRequest& login) {
  // The username is trimmed and the password is taken as typed. If either is empty, the login is
  // refused, and the log line names the game but not the values.
  std::string username = trim(login.username.value_or(""));
  const std::string& password = login.password ? *login.password : std::string();
  if (username.empty() || password.empty()) {
    autologin_log(services, kLogTag, "login directo game=" + std::string(game) + " -> usuario o password VACIOS");
    return fail(std::string(kMissingLoginText));
  }
  if (login.remember) {
    // Encryption happens before the config update, so a protection failure leaves the stored login
    // unchanged.
    auto protected_bytes = platform::protect_for_user(bytes_of(password));
    if (!protected_bytes) return fail(data_protection_error("encrypt", protected_bytes.error()));
    auto saved = services.config.update([&](settings::LauncherConfig& config) -> Status {
      auto [enabled, name, bytes] = fields_of(config, game);
      enabled = true;
      // The trimmed username is what gets stored.
      name = username;
      bytes = *protected_bytes;
      return {};
    });
    if (!saved) return fail(saved.error());
  } else {
    // A login typed without "remember" also forgets what was remembered for this expansion.
    auto saved = services.config.update([&](settings::LauncherConfig& config) -> Status {
      forget(config, game);
      return {};
    });
    if (!saved) return fail(saved.error());
  }
  return std::optional<LaunchCredentials>(LaunchCredentials(std::move(username), password));
}

std::optional<std::string> read_optional_text(const Json& value, const char* key, std::optional<std::string>& out) {
  const auto it = value.find(key);
  // A missing or null member leaves `out` empty; only a present value that is not a string is an
  // error.
  if (it == value.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return shell::invalid_type_reason(*it, "a string");
  out = it->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_flag(const Json& value, const char* key, bool& out) {
  const auto it = value.find(key);
  // Both flags are required: a missing flag is an error, not false.
  if (it == value.end()) return std::string("missing field `") + key + "`";
  if (!it->is_boolean()) return shell::invalid_type_reason(*it, "a boolean");
  out = it->get<bool>();
  return std::nullopt;
}

}  // namespace

Result<GameLoginRequest> login_request_from_json(const Json& value) {
  if (!value.is_object()) return fail(shell::invalid_type_reason(value, "struct GameLoginRequest"));
  GameLoginRequest login;
  // Members are read in order and the first error wins. Example: {"username":"a","remember":true}
  // fails with missing field `useSaved`.
  std::optional<std::string> error = read_optional_text(value, "username", login.username);
  if (!error) error = read_optional_text(value, "password", login.password);
  if (!error) error = read_flag(value, "remember", login.remember);
  if (!error) error = read_flag(value, "useSaved", login.useSaved);
  if (error) return fail(*error);
  return login;
}

Json to_json(const AutologinState& state) {
  Json out = Json::object();
  out["enabled"] = state.enabled;
  out["username"] = state.username;
  // Only whether password bytes are stored is sent out, never the bytes themselves.
  out["hasPassword"] = state.hasPassword;
  return out;
}

AutologinState read_autologin_state(const settings::LauncherConfig& config, std::string_view game) {
  const auto [enabled, username, password] = fields_of(config, game);
  AutologinState state;
  state.hasPassword = !password.empty();
  state.username = username;
  // Example: with the flag true, username "  " and bytes stored, the result is enabled false and
  // hasPassword true.
  state.enabled = enabled && !trim(username).empty() && state.hasPassword;
  return state;
}

AutologinState get_autologin_state(const LaunchServices& services, std::string_view game) {
  return read_autologin_state(services.config.load_config(), game);
}

Result<AutologinState> clear_autologin_credentials(const LaunchServices& services, std::string_view game) {
  auto saved = services.config.update([&](settings::LauncherConfig& config) -> Status {
    forget(config, game);
    return {};
  });
  if (!saved) return fail(saved.error());
  // The state is read back from the config after the update, so the caller sees what is now
  // stored.
  return get_autologin_state(services, game);
}

Result<std::optional<LaunchCredentials>> resolve_launch_credentials(const LaunchServices& services, std::string_view game,
                                                                    const std::optional<GameLoginRequest>& login) {
  // A request without a login launches without credentials, and that is not an error.
  if (!login) return std::optional<LaunchCredentials>();
  if (!login->useSaved) return typed_credentials(services, game, *login);
  auto saved = saved_credentials(services, game);
  if (!saved) {
    // The error line carries the game and the reason. The success line below names the user but
    // never the password.
    autologin_log(services, kLogTag, "use_saved=true game=" + std::string(game) + " -> ERROR: " + saved.error());
    return fail(saved.error());
  }
  autologin_log(services, kLogTag,
                "use_saved=true game=" + std::string(game) + " -> credenciales OK (user=" + saved->username + ")");
  return std::optional<LaunchCredentials>(std::move(*saved));
}

}  // namespace ironvale::launch
