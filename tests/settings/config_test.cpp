/*
 * Tests the launcher settings store both through the bridge commands get_config and
 * set_config_value and through app.config's load_config, save_config and update. Each test gets a
 * fresh temporary folder whose roaming folder has non-ASCII letters, and SetUp registers the
 * commands before any call. The tests fix the file format save writes: fixed key order and
 * two-space indent. They also check that any damaged file loads as the default record and is left
 * as written, and they cover the clean-ups load performs and the checks on each settable key.
 * Finally, they check that concurrent updates in one process all land.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "common/text.h"
#include "settings/config.h"
#include "app/app.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using settings::LauncherConfig;

// The roaming folder carries non-ASCII letters so every test also proves they survive.
struct ConfigFixture : ::testing::Test {
  testing::TempDir dir{"config"};
  // The context is built by an immediately invoked lambda so roaming_appdata can be changed before
  // app is made from it. Members initialise in declaration order, so ctx must stay above app.
  platform::Context ctx = [this] {
    auto c = testing::test_context(dir.path());
    c.roaming_appdata = dir / path_from_utf8("Roaming Ñandú");
    return c;
  }();
  app::App app{ctx};

  // The settings file lives under roaming_appdata. Dereferencing assumes it is set, which holds
  // everywhere except the test that resets it.
  fs::path config_file() const { return *ctx.roaming_appdata / "Ironvale" / "NewLauncher" / "config.json"; }
  void SetUp() override { app::register_commands(app); }
  // call_and_wait sends a command through the bridge and blocks until its reply arrives.
  Result<Json> call(const std::string& name, const Json& args) { return app.bridge.call_and_wait(name, args); }
};

// Expected text of the default record: 22 keys in fixed order, two-space indent, empty byte
// arrays, false flags and zero counts.
constexpr const char* kDefaultFile = R"({
  "apiBaseUrl": "",
  "gamePath": "",
  "downloadPath": "",
  "gamePathPandaria": "",
  "gamePathWotlk": "",
  "autologinEnabled": false,
  "autologinUsername": "",
  "autologinPassword": [],
  "autologinPandariaEnabled": false,
  "autologinPandariaUsername": "",
  "autologinPandariaPassword": [],
  "autologinWotlkEnabled": false,
  "autologinWotlkUsername": "",
  "autologinWotlkPassword": [],
  "vulkanEnabled": false,
  "vulkanHideIntegratedGraphics": false,
  "vulkanNumCompilerThreads": 0,
  "vulkanNumAsyncThreads": 0,
  "graphicsOptimizedCata": false,
  "graphicsOptimizedPandaria": false,
  "graphicsOptimizedWotlk": false,
  "graphicsOptimized": false
})";

TEST_F(ConfigFixture, NoFileGivesDefaultsAndCreatesTheSettingsFolders) {
  // The unknown "extra" argument is ignored. get_config creates the settings folder but writes no
  // file when none exists.
  auto r = call("get_config", Json{{"extra", 1}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(to_json_text(*r, 2), kDefaultFile);
  EXPECT_TRUE(fs::is_directory(config_file().parent_path()));
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(ConfigFixture, SaveWritesTheFixedOrderInPrettyFormWithEachByteOnItsOwnLine) {
  LauncherConfig c;
  ASSERT_TRUE(app.config.save_config(c));
  EXPECT_EQ(testing::read_text(config_file()), kDefaultFile);
  // Password bytes are written as a JSON array with one element per line. The largest u32 value
  // must round-trip through the file.
  c.autologinPassword = {1, 255};
  c.vulkanNumAsyncThreads = 4294967295u;
  ASSERT_TRUE(app.config.save_config(c));
  const auto text = testing::read_text(config_file());
  EXPECT_NE(text.find("\"autologinPassword\": [\n    1,\n    255\n  ],"), std::string::npos) << text;
  EXPECT_EQ(app.config.load_config(), c);
  // Nothing but config.json (and the lock file beside it) is left in the folder: the temporary
  // file was renamed over it.
  std::vector<std::string> names;
  // Names are sorted because directory iteration order is unspecified.
  for (auto& e : fs::directory_iterator(config_file().parent_path())) names.push_back(path_to_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "config.json.lock"}));
}

TEST_F(ConfigFixture, AnyDamagedFileGivesTheWholeDefaultRecordAndStaysUntouched) {
  const std::string valid_head = R"({"apiBaseUrl":"http://127.0.0.1/","gamePath":"C:\\A","downloadPath":"")";
  // Every case must load as LauncherConfig{} and leave the file byte for byte as written, so a
  // partial record is never merged with defaults. apiBaseUrl, gamePath and downloadPath must be
  // present and not null. Integers must fit u32, bytes must lie in 0..255 and flags must be JSON
  // booleans. Duplicate keys, invalid UTF-8 and text after the object also reject the file, and
  // tens of thousands of nested brackets must be rejected rather than followed.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"not JSON", "hola"},
      {"truncated", valid_head},
      {"array", "[]"},
      {"missing downloadPath", R"({"apiBaseUrl":"","gamePath":""})"},
      {"negative integer", valid_head + R"(,"vulkanNumAsyncThreads":-1})"},
      {"integer above u32", valid_head + R"(,"vulkanNumCompilerThreads":4294967296})"},
      {"fractional integer", valid_head + R"(,"vulkanNumCompilerThreads":1.5})"},
      {"byte above 255", valid_head + R"(,"autologinPassword":[1,256]})"},
      {"negative byte", valid_head + R"(,"autologinPassword":[-1]})"},
      {"boolean as text", valid_head + R"(,"vulkanEnabled":"true"})"},
      {"required key null", R"({"apiBaseUrl":null,"gamePath":"","downloadPath":""})"},
      {"duplicate key", valid_head + R"(,"gamePath":"C:\\B"})"},
      {"invalid UTF-8", "{\"apiBaseUrl\":\"\xC3\x28\",\"gamePath\":\"\",\"downloadPath\":\"\"}"},
      {"trailing garbage", valid_head + "} x"},
      // Nested without bound, first in the file so nothing before it is read as a record.
      {"deep unknown key first", "{\"x\":" + std::string(60000, '[') + std::string(60000, ']') + "," +
                                     valid_head.substr(1) + "}"},
      {"deep value of a known key", valid_head + ",\"autologinPassword\":" + std::string(100000, '[') + "}"},
  };
  for (const auto& [what, text] : cases) {
    // Each case overwrites the file before loading it.
    testing::write_text(config_file(), text);
    EXPECT_EQ(app.config.load_config(), LauncherConfig{}) << what;
    // A rejected file is neither rewritten nor deleted by load.
    EXPECT_EQ(testing::read_text(config_file()), text) << what;
  }
}

TEST_F(ConfigFixture, OptionalKeysMayBeAbsentOrNullAndUnknownKeysAreIgnored) {
  // Keys may come in any order. A null optional flag loads as false, the unknown futureKey is
  // skipped, and non-ASCII letters in a path survive.
  testing::write_text(config_file(),
                      R"({"downloadPath":"D:\\x","gamePath":"C:\\Juegos\\Ñ","apiBaseUrl":"","vulkanEnabled":null,)"
                      R"("autologinUsername":"ana","futureKey":{"a":1}})");
  const auto c = app.config.load_config();
  EXPECT_EQ(c.gamePath, "C:\\Juegos\\Ñ");
  EXPECT_EQ(c.downloadPath, "D:\\x");
  EXPECT_EQ(c.autologinUsername, "ana");
  EXPECT_FALSE(c.vulkanEnabled);
}

// A legacy graphicsOptimized true with no per-client flag set moves to graphicsOptimizedCata and
// the legacy flag is cleared. Load writes that change back to the file, so the migration happens
// once.
TEST_F(ConfigFixture, LoadMigratesTheLegacyGraphicsFlagOnce) {
  testing::write_text(config_file(), R"({"apiBaseUrl":"","gamePath":"","downloadPath":"","graphicsOptimized":true})");
  const auto c = app.config.load_config();
  EXPECT_TRUE(c.graphicsOptimizedCata);
  EXPECT_FALSE(c.graphicsOptimized);
  const auto stored = Json::parse(testing::read_text(config_file()));
  EXPECT_EQ(stored["graphicsOptimizedCata"], true);
  EXPECT_EQ(stored["graphicsOptimized"], false);

  // With a per-client flag already set the legacy flag is left as it is.
  testing::write_text(config_file(), R"({"apiBaseUrl":"","gamePath":"","downloadPath":"","graphicsOptimized":true,)"
                                     R"("graphicsOptimizedWotlk":true})");
  // Here graphicsOptimizedWotlk is already true, so the legacy flag stays true and Cata stays
  // false.
  const auto kept = app.config.load_config();
  EXPECT_TRUE(kept.graphicsOptimized);
  EXPECT_FALSE(kept.graphicsOptimizedCata);
}

// gamePath is cleared, and the file rewritten, when its path key equals the Pandaria or Wotlk
// path's key. The comparison ignores slash direction, trailing separators and ASCII case only. For
// example, "C:\\Juegos\\Ñ" and "c:\\juegos\\ñ" stay different because Ñ is not folded.
TEST_F(ConfigFixture, LoadClearsGamePathWhenItIsAlsoAnotherClientsFolder) {
  struct Case {
    const char* game_path;
    const char* pandaria;
    const char* wotlk;
    bool cleared;
  };
  const std::vector<Case> cases = {
      {"C:\\Juegos\\WoW\\", "", "c:/juegos/wow", true},
      {"C:\\Juegos\\WoW", "C:/JUEGOS/WOW//", "", true},
      {"C:\\Juegos\\WoW", "C:\\Juegos\\WoW-Panda", "", false},
      {"C:\\Juegos\\Ñ", "c:\\juegos\\ñ", "", false},  // Ñ and ñ are not ASCII
      {"C:\\Juegos\\Ñ", "c:\\juegos\\Ñ", "", true},
      {"C:\\Juegos\\WoW", "", "", false},
  };
  for (const auto& c : cases) {
    // Only five keys are written; the rest are optional and take defaults.
    Json file = {{"apiBaseUrl", ""}, {"gamePath", c.game_path}, {"downloadPath", ""},
                 {"gamePathPandaria", c.pandaria}, {"gamePathWotlk", c.wotlk}};
    testing::write_text(config_file(), file.dump());
    const auto loaded = app.config.load_config();
    EXPECT_EQ(loaded.gamePath.empty(), c.cleared) << c.game_path << " / " << c.pandaria << " / " << c.wotlk;
    // For a cleared path the stored file is checked too, which shows load saved its change.
    if (c.cleared) {
      EXPECT_EQ(Json::parse(testing::read_text(config_file()))["gamePath"], "");
    }
  }
}

// The file is removed before each case. An accepted value must create it with all 22 keys, and a
// rejected one must leave no file. The bridge keys pandariaGamePath and wotlkGamePath store into
// gamePathPandaria and gamePathWotlk, while the file's own names, other casings and
// autologinEnabled are refused as keys.
TEST_F(ConfigFixture, SetConfigValueChecksEachKeyAndSavesOnlyOnSuccess) {
  struct Case {
    std::string key;
    std::string value;
    std::string error;        // empty: accepted
    std::string stored_key;   // where an accepted value lands
    std::string stored_value;
  };
  // This system's path rule is detected by asking whether a drive path counts as absolute, so abs
  // is absolute here either way.
  const bool windows = platform::is_absolute_path_text("C:\\x");
  const std::string abs = windows ? "C:\\Juegos\\Ñandú" : "/juegos/ñandú";
  const std::vector<Case> cases = {
      {"gamePath", abs, "", "gamePath", abs},
      {"downloadPath", abs + "\\dl", "", "downloadPath", abs + "\\dl"},
      {"pandariaGamePath", abs + "P", "", "gamePathPandaria", abs + "P"},
      {"wotlkGamePath", abs + "W", "", "gamePathWotlk", abs + "W"},
      {"apiBaseUrl", "  http://127.0.0.1:8080/api \t", "", "apiBaseUrl", "http://127.0.0.1:8080/api"},
      {"gamePath", "Clientes\\Cata", "La ruta debe ser absoluta.", "", ""},
      {"gamePath", "C:Juegos", "La ruta debe ser absoluta.", "", ""},
      {"gamePath", "\\Juegos", "La ruta debe ser absoluta.", "", ""},
      {"gamePath", "", "La ruta debe ser absoluta.", "", ""},
      {"gamePath", abs + "\\..\\B", "La ruta no puede contener '..'.", "", ""},
      {"wotlkGamePath", abs + "\\WoW..viejo", "La ruta no puede contener '..'.", "", ""},
      {"apiBaseUrl", "ftp://127.0.0.1/", "Solo se permiten URLs HTTP(S).", "", ""},
      {"apiBaseUrl", "https://evil.example/", "Origen de URL no permitido.", "", ""},
      {"downloadpath", abs, "Clave de configuracion invalida: downloadpath", "", ""},
      {"gamePathPandaria", abs, "Clave de configuracion invalida: gamePathPandaria", "", ""},
      {"gamePathWotlk", abs, "Clave de configuracion invalida: gamePathWotlk", "", ""},
      {"autologinEnabled", "true", "Clave de configuracion invalida: autologinEnabled", "", ""},
  };
  // An accepted apiBaseUrl is stored without surrounding blanks. Only HTTP(S) URLs to an allowed
  // origin pass, and ".." is refused even inside a folder name.
  for (const auto& c : cases) {
    fs::remove(config_file());
    auto r = call("set_config_value", Json{{"key", c.key}, {"value", c.value}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.key << ": " << r.error();
      // Success replies with JSON null.
      EXPECT_TRUE(r->is_null());
      const auto stored = Json::parse(testing::read_text(config_file()));
      EXPECT_EQ(stored[c.stored_key], c.stored_value) << c.key;
      EXPECT_EQ(stored.size(), 22u);
    } else {
      ASSERT_FALSE(r.has_value()) << c.key << " = " << c.value;
      EXPECT_EQ(r.error(), c.error);
      EXPECT_FALSE(fs::exists(config_file())) << c.key << " = " << c.value;
    }
  }
}

// set_config_value changes only its own key and keeps the rest of the record. When the file is
// damaged, it is replaced by the default record plus the new value.
TEST_F(ConfigFixture, SetConfigValueKeepsEveryOtherMemberAndReplacesADamagedFile) {
  LauncherConfig c;
  c.autologinUsername = "ana";
  c.autologinPassword = {9, 8, 7};
  c.vulkanEnabled = true;
  ASSERT_TRUE(app.config.save_config(c));
  ASSERT_TRUE(call("set_config_value", Json{{"key", "apiBaseUrl"}, {"value", "http://localhost:1420"}}));
  c.apiBaseUrl = "http://localhost:1420";
  EXPECT_EQ(app.config.load_config(), c);

  testing::write_text(config_file(), "{ roto");
  ASSERT_TRUE(call("set_config_value", Json{{"key", "apiBaseUrl"}, {"value", "http://localhost:1"}}));
  LauncherConfig expected;
  expected.apiBaseUrl = "http://localhost:1";
  EXPECT_EQ(app.config.load_config(), expected);
}

// Missing or mistyped arguments fail in the bridge's checks, before the handler runs, so no file
// is created. An oversized key is refused with a message that starts with the key's own
// characters.
TEST_F(ConfigFixture, MissingOrWrongArgumentsChangeNothing) {
  auto r = call("set_config_value", Json{{"key", "gamePath"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "command set_config_value missing required key value");
  r = call("set_config_value", Json{{"key", "gamePath"}, {"value", 7}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("invalid args `value` for command `set_config_value`: ", 0), 0u);
  r = call("set_config_value", Json{{"key", std::string(1 << 20, 'k')}, {"value", ""}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("Clave de configuracion invalida: kkk", 0), 0u);
  EXPECT_FALSE(fs::exists(config_file()));
}

// update is a read-modify-write. Four threads each add 1 twenty-five times, and a final 100 proves
// no update overwrote another with a stale value.
TEST_F(ConfigFixture, ConcurrentChangesInOneProcessAreNeverLost) {
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(app.config.update([](LauncherConfig& c) -> Status {
          ++c.vulkanNumAsyncThreads;
          return {};
        }));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.config.load_config().vulkanNumAsyncThreads, static_cast<std::uint32_t>(kThreads * kEach));
}

TEST_F(ConfigFixture, UnresolvableAppDataLoadsDefaultsAndRefusesToSave) {
  // A new App is built from the changed context, since the fixture's app was made before the
  // reset. Loading then gives defaults, while saving fails with a fixed message.
  ctx.roaming_appdata.reset();
  app::App bare{ctx};
  EXPECT_EQ(bare.config.load_config(), LauncherConfig{});
  auto saved = bare.config.save_config(LauncherConfig{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "No se pudo resolver AppData");
}

}  // namespace
}  // namespace ironvale
