/*
 * Registers the launch commands on the shell bridge. play_game runs as a task: it parses its
 * arguments into a PlayRequest and runs play_game as one blocking job. get_autologin_state and
 * clear_autologin_credentials run in main mode and return the saved-login state as JSON. Each
 * handler captures its own copy of the services.
 */
#include <exception>

#include "launch/credentials.h"
#include "launch/play.h"
#include "launch/register.h"

namespace ironvale::launch {

namespace {

// Validator for the nullable login argument. Null passes; for anything else, the login parser's
// error text becomes the rejection reason.
std::optional<std::string> check_login(const Json& value) {
  if (value.is_null()) return std::nullopt;
  auto login = login_request_from_json(value);
  if (!login) return login.error();
  return std::nullopt;
}

Result<PlayRequest> play_request(const Json& args) {
  PlayRequest request{args.at("game").get<std::string>(), args.at("gamePath").get<std::string>(),
                      args.at("realmlistHost").get<std::string>(), std::nullopt};
  // The login record is parsed again here because the validator keeps no result. A null login
  // leaves request.login empty.
  if (const Json& login = args.at("login"); !login.is_null()) {
    auto parsed = login_request_from_json(login);
    if (!parsed) return fail(parsed.error());
    request.login = std::move(*parsed);
  }
  return request;
}

}  // namespace

void register_commands(shell::Bridge& bridge, LaunchServices services) {
  using shell::ArgType;
  using shell::Mode;
  const shell::ArgSpec game{"game", ArgType::text};

  bridge.add({"play_game",
              {game, {"gamePath", ArgType::text}, {"realmlistHost", ArgType::text}, {"login", ArgType::nullable_record, check_login}},
              Mode::task,
              [services](const Json& args) -> Result<Json> {
                auto request = play_request(args);
                if (!request) return fail(request.error());
                // The body is one blocking job; a breakdown inside it is reported, never lost.
                Status outcome = services.runtime.run_blocking([&]() -> Status {
                  try {
                    return play_game(services, *request);
                  } catch (const std::exception& error) {
                    return fail(std::string("Error interno al iniciar el juego: ") + error.what());
                  } catch (...) {
                    return fail("Error interno al iniciar el juego: error desconocido");
                  }
                });
                if (!outcome) return fail(outcome.error());
                // Success is answered with JSON null.
                return nullptr;
              }});
  bridge.add({"get_autologin_state", {game}, Mode::main, [services](const Json& args) -> Result<Json> {
                return to_json(get_autologin_state(services, args.at("game").get<std::string>()));
              }});
  bridge.add({"clear_autologin_credentials", {game}, Mode::main, [services](const Json& args) -> Result<Json> {
                auto state = clear_autologin_credentials(services, args.at("game").get<std::string>());
                if (!state) return fail(state.error());
                return to_json(*state);
              }});
}

}  // namespace ironvale::launch
