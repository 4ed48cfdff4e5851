// The remembered logins: which fields each expansion owns, what a typed login does to them, the
// saved login's decryption, and that the password is never found in clear where it is stored.
#include <gtest/gtest.h>

#include "app/app.h"
#include "common/text.h"
#include "launch/credentials.h"
#include "launch/launch_fixture.h"
#include "platform/data_protection.h"

namespace ironvale {
namespace {

using testing::read_text;
using Config = settings::LauncherConfig;

// Member pointers to one expansion's flag, name and protected password, so a single loop can check
// whichever expansion a row names.
struct GameFields {
  std::string game;
  bool Config::*enabled;
  std::string Config::*username;
  std::vector<std::uint8_t> Config::*password;
};

// classic and the empty game id use the cata fields.
const std::vector<GameFields>& game_fields() {
  static const std::vector<GameFields> rows = {
      {"cata", &Config::autologinEnabled, &Config::autologinUsername, &Config::autologinPassword},
      {"pandaria", &Config::autologinPandariaEnabled, &Config::autologinPandariaUsername,
       &Config::autologinPandariaPassword},
      {"wotlk", &Config::autologinWotlkEnabled, &Config::autologinWotlkUsername, &Config::autologinWotlkPassword},
      {"classic", &Config::autologinEnabled, &Config::autologinUsername, &Config::autologinPassword},
      {"", &Config::autologinEnabled, &Config::autologinUsername, &Config::autologinPassword},
  };
  return rows;
}

class Credentials : public testing::LaunchFixture, public ::testing::Test {
 protected:
  // The launch services are built from the fixture once, when each test object is made.
  launch::LaunchServices s = launch_services();

  // Every expansion remembers someone, so a change to one shows against the others.
  void remember_everyone() {
    // Each expansion gets its own name and a one-byte password. These bytes are never decrypted,
    // only compared, so a change to one row shows against the others.
    ASSERT_TRUE(config.update([](Config& c) -> Status {
      c.autologinEnabled = c.autologinPandariaEnabled = c.autologinWotlkEnabled = true;
      c.autologinUsername = "cata-user";
      c.autologinPandariaUsername = "panda-user";
      c.autologinWotlkUsername = "wotlk-user";
      c.autologinPassword = {1};
      c.autologinPandariaPassword = {2};
      c.autologinWotlkPassword = {3};
      return {};
    }));
  }

  // The data protection must work for the cases that store a password.
  bool protection_available() {
    const std::string probe = "probe";
    // Protecting a short buffer tells whether the platform's data protection works in this
    // session; the tests that store a password skip when it does not.
    return platform::protect_for_user({reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()}).has_value();
  }

  Result<std::optional<launch::LaunchCredentials>> resolve(const std::string& game, std::optional<std::string> user,
                                                           std::optional<std::string> password, bool remember,
                                                           bool use_saved = false) {
    // Wraps the request fields into a GameLoginRequest; use_saved defaults to false.
    return launch::resolve_launch_credentials(s, game, launch::GameLoginRequest{user, password, remember, use_saved});
  }

  // The raw text of the saved settings file, used to search it for clear text.
  std::string config_text() { return read_text(config.config_file_path().value()); }
};

TEST_F(Credentials, EachExpansionRemembersInItsOwnFields) {
  if (!protection_available()) GTEST_SKIP() << platform::data_protection_name() << " is not available in this session";
  for (const auto& row : game_fields()) {
    remember_everyone();
    const Config before = config.load_config();
    // The name is trimmed, while the password comes back exactly as typed, including its non-ASCII
    // letter.
    auto got = resolve(row.game, "  Jaina ", "Pröudmoore!", true);
    ASSERT_TRUE(got) << row.game << ": " << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->username, "Jaina");
    EXPECT_EQ((*got)->password, "Pröudmoore!");

    Config after = config.load_config();
    EXPECT_TRUE(after.*row.enabled) << row.game;
    EXPECT_EQ(after.*row.username, "Jaina") << row.game;
    // The stored bytes are protected data; unprotecting them gives back the typed password.
    auto plain = platform::unprotect_for_user(after.*row.password);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(std::string(plain->begin(), plain->end()), "Pröudmoore!");
    // Nothing else changed.
    after.*row.enabled = before.*row.enabled;
    after.*row.username = before.*row.username;
    after.*row.password = before.*row.password;
    EXPECT_EQ(after, before) << row.game;
    EXPECT_EQ(launch::read_autologin_state(config.load_config(), row.game),
              (launch::AutologinState{true, "Jaina", true}));
  }
}

TEST_F(Credentials, ATypedLoginWithoutRememberForgetsOnlyThatExpansion) {
  for (const auto& row : game_fields()) {
    remember_everyone();
    Config before = config.load_config();
    // Without remember, the typed password is still used for this launch.
    auto got = resolve(row.game, "Arthas", "Frostmourne", false);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->password, "Frostmourne");
    // Not remembering clears this expansion's flag, name and password, and leaves the other
    // expansions' fields as they were.
    before.*row.enabled = false;
    (before.*row.username).clear();
    (before.*row.password).clear();
    EXPECT_EQ(config.load_config(), before) << row.game;
  }
}

TEST_F(Credentials, ABlankNameOrPasswordIsRefusedAndChangesNothing) {
  remember_everyone();
  const Config before = config.load_config();
  struct Case {
    std::optional<std::string> user, password;
  } cases[] = {{"", "x"}, {" \t\u3000", "x"}, {std::nullopt, "x"}, {"Thrall", ""}, {"Thrall", std::nullopt}};
  for (const auto& c : cases) {
    for (bool remember : {true, false}) {
      auto got = resolve("wotlk", c.user, c.password, remember);
      ASSERT_FALSE(got);
      // Every case gets the same error text, with and without remember.
      EXPECT_EQ(got.error(), "Usuario y contraseña son obligatorios para entrar.");
    }
  }
  // A refused login neither remembers nor forgets anything.
  EXPECT_EQ(config.load_config(), before);
  EXPECT_TRUE(autologin_log_text().find("[launcher] login directo game=wotlk -> usuario o password VACIOS\n") !=
              std::string::npos);
}

TEST_F(Credentials, AWhiteSpacePasswordIsKeptAsTyped) {
  auto got = resolve("cata", "Thrall", "   ", false);
  ASSERT_TRUE(got) << got.error();
  // White space alone is a valid password and is not trimmed, unlike the name.
  EXPECT_EQ((*got)->password, "   ");
}

TEST_F(Credentials, NoLoginMeansNoCredentials) {
  // No login request at all succeeds with no credentials, so the launch goes on without a login.
  auto got = launch::resolve_launch_credentials(s, "cata", std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
}

TEST_F(Credentials, TheSavedLoginComesBackAsItWasTyped) {
  if (!protection_available()) GTEST_SKIP() << platform::data_protection_name() << " is not available in this session";
  const std::string password = "  ñandú 😀 €\"\\  ";
  // Saves the login: the name is trimmed before it is stored, the password is not.
  ASSERT_TRUE(resolve("pandaria", " Sylvanas ", password, true));
  // useSaved ignores whatever else the page sent.
  auto got = resolve("pandaria", "someone else", "other", false, true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)->username, "Sylvanas");
  EXPECT_EQ((*got)->password, password);
  const std::string log = autologin_log_text();
  // The log line names the user but never the password.
  EXPECT_NE(log.find("[launcher] use_saved=true game=pandaria -> credenciales OK (user=Sylvanas)\n"), std::string::npos);

  // The password is nowhere in clear: not in the settings, the log or the diagnostics.
  for (const std::string& where : {config_text(), log}) {
    EXPECT_EQ(where.find("ñandú"), std::string::npos);
    EXPECT_EQ(where.find("😀"), std::string::npos);
  }
  // lines holds the fixture's diagnostic lines.
  for (const auto& line : lines) EXPECT_EQ(line.find("ñandú"), std::string::npos);
  // The bytes are stored as an array of integers, and differ from the plain text's.
  const Json stored = Json::parse(config_text())["autologinPandariaPassword"];
  ASSERT_TRUE(stored.is_array());
  std::string bytes;
  for (const auto& b : stored) bytes.push_back(static_cast<char>(b.get<int>()));
  EXPECT_EQ(bytes.find("ñandú"), std::string::npos);
  EXPECT_NE(bytes.size(), 0u);
}

TEST_F(Credentials, TheSavedLoginMustBeActive) {
  const std::string not_active = "AutoLogin no esta activo.";
  struct Case {
    bool enabled;
    std::string name;
    std::vector<std::uint8_t> password;
  } cases[] = {{false, "Thrall", {1, 2}}, {true, "   ", {1, 2}}, {true, "Thrall", {}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(config.update([&](Config& cfg) -> Status {
      cfg.autologinWotlkEnabled = c.enabled;
      cfg.autologinWotlkUsername = c.name;
      cfg.autologinWotlkPassword = c.password;
      return {};
    }));
    const Config before = config.load_config();
    auto got = resolve("wotlk", std::nullopt, std::nullopt, false, true);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), not_active);
    EXPECT_EQ(config.load_config(), before);
    // The state query agrees that each of these is disabled.
    EXPECT_FALSE(launch::get_autologin_state(s, "wotlk").enabled);
  }
  EXPECT_NE(autologin_log_text().find("[launcher] use_saved=true game=wotlk -> ERROR: AutoLogin no esta activo.\n"),
            std::string::npos);
}

TEST_F(Credentials, DamagedProtectedBytesFailToDecrypt) {
  ASSERT_TRUE(config.update([](Config& c) -> Status {
    c.autologinEnabled = true;
    c.autologinUsername = "Thrall";
    // Eight arbitrary bytes are not valid protected data.
    c.autologinPassword = {1, 2, 3, 4, 5, 6, 7, 8};
    return {};
  }));
  // The state never decrypts: it still reads as active.
  EXPECT_TRUE(launch::get_autologin_state(s, "cata").enabled);
  auto got = resolve("cata", std::nullopt, std::nullopt, false, true);
  ASSERT_FALSE(got);
  const std::string prefix = std::string(platform::data_protection_name()) + " decrypt: ";
  // The error is the protection's name, then " decrypt: ", then the system's own text, and it is
  // written to the autologin log as well.
  EXPECT_TRUE(got.error().starts_with(prefix)) << got.error();
  EXPECT_GT(got.error().size(), prefix.size()) << "the system's own text follows";
  EXPECT_NE(autologin_log_text().find("[launcher] use_saved=true game=cata -> ERROR: " + prefix), std::string::npos);
}

TEST_F(Credentials, ProtectedBytesThatAreNotTextAreRefused) {
  if (!protection_available()) GTEST_SKIP() << platform::data_protection_name() << " is not available in this session";
  // 0xC3 followed by 0x28 is not a valid UTF-8 sequence and 0xFF never occurs in UTF-8, so the
  // decrypted bytes are not text.
  const std::vector<std::uint8_t> not_utf8 = {'a', 0xC3, 0x28, 0xFF};
  auto protected_bytes = platform::protect_for_user(not_utf8);
  ASSERT_TRUE(protected_bytes) << protected_bytes.error();
  ASSERT_TRUE(config.update([&](Config& c) -> Status {
    c.autologinEnabled = true;
    c.autologinUsername = "Thrall";
    c.autologinPassword = *protected_bytes;
    return {};
  }));
  auto got = resolve("cata", std::nullopt, std::nullopt, false, true);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Contraseña AutoLogin invalida.");
}

TEST_F(Credentials, TheProtectionRoundTripsAnyBytes) {
  if (!protection_available()) GTEST_SKIP() << platform::data_protection_name() << " is not available in this session";
  // The cases are one byte, bytes with a NUL and a line feed, 4096 bytes, and multi-byte UTF-8.
  for (const std::string& plain : {std::string("a"), std::string("x\0y\nz", 5), std::string(4096, 'p'), std::string("ñ😀")}) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    auto sealed = platform::protect_for_user(bytes);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_NE(*sealed, bytes);
    auto opened = platform::unprotect_for_user(*sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, bytes);
    // Cut short, the bytes no longer open.
    const std::vector<std::uint8_t> cut(sealed->begin(), sealed->begin() + static_cast<std::ptrdiff_t>(sealed->size() / 2));
    EXPECT_FALSE(platform::unprotect_for_user(cut));
  }
}

TEST_F(Credentials, ClearingForgetsOneExpansionAndAnswersItsEmptyState) {
  for (const auto& row : game_fields()) {
    remember_everyone();
    Config expected = config.load_config();
    auto state = launch::clear_autologin_credentials(s, row.game);
    ASSERT_TRUE(state) << state.error();
    // Clearing answers the empty state: disabled, no name, no password.
    EXPECT_EQ(*state, (launch::AutologinState{false, "", false}));
    expected.*row.enabled = false;
    (expected.*row.username).clear();
    (expected.*row.password).clear();
    EXPECT_EQ(config.load_config(), expected) << row.game;
  }
  // Nothing remembered: still saved, still the empty state.
  fs::remove(config.config_file_path().value());
  auto state = launch::clear_autologin_credentials(s, "wotlk");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->enabled);
  EXPECT_TRUE(fs::exists(config.config_file_path().value()));
}

TEST(AutologinState, ReadsTheFlagNameAndPasswordTogether) {
  struct Case {
    bool flag;
    std::string name;
    std::vector<std::uint8_t> password;
    launch::AutologinState state;
  } cases[] = {
      {true, "Thrall", {9}, {true, "Thrall", true}},
      {true, " Thrall ", {9}, {true, " Thrall ", true}},
      {true, "  ", {9}, {false, "  ", true}},
      {true, "Thrall", {}, {false, "Thrall", false}},
      {false, "Thrall", {9}, {false, "Thrall", true}},
  };
  // Enabled needs the flag, a name that is not blank and at least one password byte. The name is
  // returned untrimmed, and hasPassword only looks at the bytes, not at the flag. Cata's own
  // fields are left at their defaults, so reading cata gives the empty state.
  for (const auto& c : cases) {
    Config config;
    config.autologinWotlkEnabled = c.flag;
    config.autologinWotlkUsername = c.name;
    config.autologinWotlkPassword = c.password;
    EXPECT_EQ(launch::read_autologin_state(config, "wotlk"), c.state) << c.name;
    EXPECT_EQ(launch::read_autologin_state(config, "cata"), (launch::AutologinState{false, "", false}));
  }
  // The JSON member order is enabled, username, hasPassword.
  EXPECT_EQ(to_json_text(launch::to_json({true, "Thrall", true})),
            R"({"enabled":true,"username":"Thrall","hasPassword":true})");
}

TEST(LoginRequest, ReadsThePagesObject) {
  struct Case {
    const char* json;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"remember":true,"useSaved":true})", ""},
      {R"({"username":null,"password":null,"remember":false,"useSaved":false})", ""},
      {R"({"username":"a","password":"b","remember":false,"useSaved":false,"extra":1})", ""},
      {R"({"username":"a","password":"b","useSaved":false})", "missing field `remember`"},
      {R"({"username":"a","password":"b","remember":false})", "missing field `useSaved`"},
      {R"({"username":5,"remember":false,"useSaved":false})", "invalid type"},
      {R"({"remember":"yes","useSaved":false})", "invalid type"},
      {R"([1,2])", "invalid type"},
  };
  // remember and useSaved are required. username and password may be missing or null, and unknown
  // members are ignored. A wrong type or a non-object gives "invalid type"; errors are compared by
  // prefix only.
  for (const auto& c : cases) {
    auto got = launch::login_request_from_json(Json::parse(c.json));
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.json << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.json;
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.json << ": " << got.error();
    }
  }
}

// --- through the command table ---------------------------------------------------------------

TEST(LaunchCommands, AnswerThroughTheBridge) {
  testing::TempDir root{"launch-commands"};
  // A whole App with its commands registered, so the commands are reached through the bridge by
  // name.
  app::App app(testing::test_context(root.path()));
  app::register_commands(app);
  ASSERT_TRUE(app.config.update([](Config& c) -> Status {
    c.autologinWotlkEnabled = true;
    c.autologinWotlkUsername = "Thrall";
    c.autologinWotlkPassword = {4, 2};
    return {};
  }));
  auto state = app.bridge.call_and_wait("get_autologin_state", {{"game", "wotlk"}});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(to_json_text(*state), R"({"enabled":true,"username":"Thrall","hasPassword":true})");
  state = app.bridge.call_and_wait("clear_autologin_credentials", {{"game", "wotlk"}});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(to_json_text(*state), R"({"enabled":false,"username":"","hasPassword":false})");

  // The login record is checked before the launch begins.
  auto played = app.bridge.call_and_wait(
      "play_game", {{"game", "wotlk"}, {"gamePath", path_to_utf8(root / "none")}, {"realmlistHost", "h"},
                    {"login", {{"username", "a"}, {"password", "b"}, {"remember", true}}}});
  // The login object is checked before the game folder, and the error names the argument and the
  // command.
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "invalid args `login` for command `play_game`: missing field `useSaved`");
  // Without a login (null or absent) the launch runs, and says what is wrong with the folder.
  for (const Json& args : {Json{{"game", "wotlk"}, {"gamePath", path_to_utf8(root / "none")}, {"realmlistHost", "h"},
                                {"login", nullptr}},
                           Json{{"game", "wotlk"}, {"gamePath", path_to_utf8(root / "none")}, {"realmlistHost", "h"}}}) {
    // With login null or absent the launch goes on to the folder check, so the error is about the
    // folder that does not exist.
    played = app.bridge.call_and_wait("play_game", args);
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), "La carpeta del juego configurada no existe.");
  }
}

}  // namespace
}  // namespace ironvale
