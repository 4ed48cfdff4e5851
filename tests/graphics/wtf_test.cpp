/*
 * Checks the editing of .wtf settings files made of SET key "value" lines. upsert_set_line
 * replaces every line that sets a key, or appends one line when none does. The tests also cover
 * the escaping and control-character checks behind make_set_line, and how find_realmlist_host
 * reads a realmlist file. The file writers are shown to create folders, refuse a bad value before
 * touching the disk, keep unreadable bytes, and leave no other file behind. Last come the
 * performance profile tables, whose order and length are fixed, and apply_performance_profile,
 * whose single write must match one set_config_wtf_value per entry and log one diagnostic line.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "graphics/client_setup.h"
#include "graphics/graphics_fixture.h"
#include "graphics/wtf.h"
#include "ironvale/deployment.h"

namespace ironvale::graphics {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// name is printed when a case fails; text is the file's content before the call and expected the
// content after it.
struct UpsertCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(WtfLines, UpsertTable) {
  const std::string line = "SET realmlist \"logon.example\"";
  // A key line starts, after any white space, with SET in any case, then white space, then the key
  // in any case, and the key must end there. White space includes tabs, no-break space and U+3000.
  // For example, "SET\nSET realmlist\n" keeps the lone SET and replaces the valueless realmlist
  // line. Every matching line is replaced where it stands. Otherwise the line is appended after a
  // line feed is added to an unterminated last line. CRLF endings become LF, while a CR inside a
  // line, blank lines and bytes that are not UTF-8 are kept.
  const UpsertCase cases[] = {
      {"empty text gets the line", "", line + "\n"},
      {"appended when absent", "SET locale \"esES\"\n", "SET locale \"esES\"\n" + line + "\n"},
      {"no final line feed", "SET locale \"esES\"", "SET locale \"esES\"\n" + line + "\n"},
      {"case-insensitive SET and key", "set REALMLIST old\n", line + "\n"},
      {"every duplicate replaced", "SET realmlist \"a\"\nSET x \"1\"\nSET realmlist \"b\"\n",
       line + "\nSET x \"1\"\n" + line + "\n"},
      {"longer key is another key", "SET realmlistX \"a\"\n", "SET realmlistX \"a\"\n" + line + "\n"},
      {"CRLF becomes LF", "SET a \"1\"\r\nSET realmlist \"x\"\r\n", "SET a \"1\"\n" + line + "\n"},
      {"tabs and runs of spaces separate", "  \tSET\t\t realmlist\t\"x\"\n", line + "\n"},
      {"Unicode space separates", "SET\u3000realmlist \"x\"\n", line + "\n"},
      {"no-break space separates", "SET\u00A0realmlist \"x\"\n", line + "\n"},
      {"SET alone is no key line", "SET\nSET realmlist\n", "SET\n" + line + "\n"},
      {"blank lines kept", "\n\nSET a \"1\"\n", "\n\nSET a \"1\"\n" + line + "\n"},
      {"a lone CR inside a line stays", "SET a \"1\r2\"\n", "SET a \"1\r2\"\n" + line + "\n"},
      {"bytes that are not UTF-8 survive", "SET accountName \"Jos\xE9\"\n\xFF\xFE\n",
       "SET accountName \"Jos\xE9\"\n\xFF\xFE\n" + line + "\n"},
  };
  // The whole replacement line is passed in, so this function does not build or escape it.
  for (const auto& c : cases) EXPECT_EQ(upsert_set_line(c.text, "realmlist", line), c.expected) << c.name;
}

TEST(WtfLines, EscapingAndControlCharacters) {
  // Each backslash is doubled and each double quote gets a backslash: a\b"c becomes a\\b\"c.
  EXPECT_EQ(escape_wtf_value(R"(a\b"c)"), R"(a\\b\"c)");
  EXPECT_EQ(escape_wtf_value(R"(\")"), R"(\\\")");
  // The third argument chooses escaping. The value is trimmed of surrounding white space first in
  // both modes.
  EXPECT_EQ(*make_set_line("accountName", "  Jo\"se\\  ", true), R"(SET accountName "Jo\"se\\")");
  // Without escaping, the backslash and the inner quote go into the line unchanged.
  EXPECT_EQ(*make_set_line("realmlist", " a\\b\"c ", false), R"(SET realmlist "a\b"c")");
  // Refused characters include line feed, CR, tab, DEL, U+0085 and U+2028; the first case shows a
  // value that would smuggle in a second SET line.
  for (const char* bad : {"a\nSET gxWindow \"0\"", "a\rb", "a\tb", "a\x7F", "a\xC2\x85" "b",
                          "a\xE2\x80\xA8" "b"}) {
    EXPECT_TRUE(has_control_characters(bad)) << bad;
  }
  EXPECT_TRUE(has_control_characters(std::string("a\0b", 3)));
  // Letters with accents, a typographic apostrophe and a no-break space are not control
  // characters.
  EXPECT_FALSE(has_control_characters("Jos\xC3\xA9 \xE2\x80\x99 \xC2\xA0"));
  // The error text depends on the key: accountName names the value, realmlist names the host of
  // the realm list.
  EXPECT_EQ(make_set_line("accountName", "eve\nSET x", true).error(),
            "El valor de accountName no puede contener saltos de linea ni caracteres de control.");
  EXPECT_EQ(make_set_line("realmlist", "a\nb", false).error(),
            "El host de la lista de reinos no puede contener saltos de linea ni caracteres de control.");
  // A key containing a space, or an empty key, gets no line at all.
  EXPECT_FALSE(make_set_line("two words", "x", true));
  EXPECT_FALSE(make_set_line("", "x", true));
  // Surrounding line breaks are white space and trimmed, not refused.
  EXPECT_EQ(*make_set_line("accountName", "\r\neve\n", true), "SET accountName \"eve\"");
}

TEST(WtfLines, RealmlistHostOfTheFallback) {
  const struct {
    const char* text;
    // host is nullopt when no usable realmlist value is found.
    std::optional<std::string> host;
  } cases[] = {
      {"SET realmlist \"  logon.x  \"\n", "  logon.x  "},
      {"  \tSET realmlist \"a\"\r\n", "a"},
      {"SET realmlist nohost\nSET realmlist \"b\"\n", "b"},
      {"SET realmlist \"\"\nSET realmlist \"b\"\n", std::nullopt},
      {"SET realmlist \"open-ended\n", "open-ended"},
      {"set realmlist \"lower\"\n", std::nullopt},
      {"SET realmlist\"x\"\n", "x"},
      {"SET locale \"esES\"\n", std::nullopt},
      {"", std::nullopt},
  };
  // Only an upper-case SET is matched here, unlike upsert_set_line. A line with no quote is
  // skipped and the next one is read. The first quoted value decides: an empty one gives nullopt
  // even when a later line has a host. Spaces inside the quotes are kept, an unclosed quote runs
  // to the end of the line, and no space is needed before the quote.
  for (const auto& c : cases) EXPECT_EQ(find_realmlist_host(c.text), c.host) << c.text;
}

TEST(WtfFiles, SetRealmlistAndValuesInFiles) {
  TempDir tmp;
  const fs::path file = tmp / "Data" / "esES" / "realmlist.wtf";
  // In C++ the literal is a\b with spaces around it; the file gets a\b with the spaces trimmed and
  // the backslash single.
  ASSERT_TRUE(set_realmlist_in_file(file, "  a\\b  "));  // folder created, host trimmed, not escaped
  EXPECT_EQ(read_text(file), "SET realmlist \"a\\b\"\n");

  const fs::path config = tmp / "WTF" / "Config.wtf";
  // The content has CRLF endings, a Latin-1 byte, a junk line of bytes that are not UTF-8, and a
  // lower-case realmlist line.
  write_text(config, "SET gxWindow \"0\"\r\nSET accountName \"Jos\xE9\"\r\n\xFF junk\r\nset REALMLIST \"old\"\r\n");
  ASSERT_TRUE(set_config_wtf_value(config, "gxWindow", "1"));
  ASSERT_TRUE(set_realmlist_in_file(config, "logon.new"));
  // gxWindow is changed where it stands and the lower-case realmlist line is rewritten in
  // canonical form at its own place. Every CRLF becomes LF, and the Latin-1 byte and the junk line
  // are kept byte for byte.
  EXPECT_EQ(read_text(config), "SET gxWindow \"1\"\nSET accountName \"Jos\xE9\"\n\xFF junk\nSET realmlist \"logon.new\"\n");

  // Refused input writes nothing at all.
  const std::string before = read_text(config);
  // Both refusals happen before any write, so the file stays as it was.
  EXPECT_FALSE(set_config_wtf_value(config, "accountName", "eve\nSET realmlist \"evil\""));
  EXPECT_FALSE(set_realmlist_in_file(config, "evil\r\nSET x \"1\""));
  EXPECT_EQ(read_text(config), before);
  // A refused value for a file in a folder that does not exist creates neither the folder nor the
  // file.
  EXPECT_FALSE(set_config_wtf_value(tmp / "new" / "Config.wtf", "accountName", std::string("a\0b", 3)));
  EXPECT_FALSE(fs::exists(tmp / "new"));

  // A file that exists but cannot be read is not taken for empty and overwritten.
  fs::create_directories(tmp / "dir.wtf");
  // A directory at the file's path cannot be read as a file, so the call fails instead of
  // replacing it with a new file.
  EXPECT_FALSE(set_config_wtf_value(tmp / "dir.wtf", "a", "1"));
  EXPECT_TRUE(fs::is_directory(tmp / "dir.wtf"));

  // Nothing but the file itself is left in the folder.
  std::vector<std::string> names;
  // Only Config.wtf is left in the folder, so no temporary or backup file beside it survives the
  // writes above.
  for (const auto& e : fs::directory_iterator(tmp / "WTF")) names.push_back(path_to_utf8(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"Config.wtf"});
}

TEST(WtfFiles, CleanConfigWtf) {
  TempDir tmp;
  // The client folder and its WTF subfolder are created. The file gets exactly two lines,
  // realmlist with the trimmed host and locale esES.
  ASSERT_TRUE(write_clean_config_wtf(tmp / "client", "  logon.mine  "));
  EXPECT_EQ(read_text(tmp / "client" / "WTF" / "Config.wtf"), "SET realmlist \"logon.mine\"\nSET locale \"esES\"\n");
  write_text(tmp / "client" / "WTF" / "Config.wtf", "SET accountName \"eve\"\nSET gxWindow \"1\"\n");
  // The earlier content is discarded, not merged. A host that is blank after trimming falls back
  // to the deployment's realmlist host.
  ASSERT_TRUE(write_clean_config_wtf(tmp / "client", " \t "));
  EXPECT_EQ(read_text(tmp / "client" / "WTF" / "Config.wtf"),
            "SET realmlist \"" + std::string(deployment::realmlist_host) + "\"\nSET locale \"esES\"\n");
  // A host with a line break is refused, and the file from the previous call, with the fallback
  // host, is still there.
  EXPECT_FALSE(write_clean_config_wtf(tmp / "client", "a\nSET accountName \"x\""));
  EXPECT_NE(read_text(tmp / "client" / "WTF" / "Config.wtf").find(deployment::realmlist_host), std::string::npos);
}

// Flattens a profile table into "key=value" texts, so one comparison checks the keys, the values
// and their order.
std::vector<std::string> keys_of(std::span<const ProfileEntry> table) {
  std::vector<std::string> out;
  for (const auto& [key, value] : table) out.push_back(std::string(key) + "=" + std::string(value));
  return out;
}

TEST(Profiles, TablesKeepTheirLengthAndOrder) {
  EXPECT_EQ(keys_of(CATA_PERFORMANCE_PROFILE),
            (std::vector<std::string>{
                "M2Faster=3", "Sound_NumChannels=32", "movie=0", "gxVSync=1", "readTOS=1", "readEULA=1",
                "readTerminationWithoutNotice=1", "shadowTextureSize=2048", "particleDensity=10",
                "groundEffectDensity=40", "groundEffectDist=110", "rippleDetail=1", "reflectionMode=0",
                "textureFilteringMode=0", "weatherDensity=0", "farclip=727", "enterWorld=1", "hwDetect=0", "gxWindow=1",
                "gxResolution=1280x720", "gxRefresh=60/1", "gxMultisample=2", "videoOptionsVersion=4",
                "playIntroMovie=4", "mouseSpeed=0.60000002384186", "Gamma=1.000000", "lastCharacterIndex=9",
                "showToolsUI=1", "accounttype=CT", "Sound_MusicVolume=0.40000000596046",
                "Sound_AmbienceVolume=0.60000002384186", "realmName=Ostrel", "gameTip=15"}));
  EXPECT_EQ(keys_of(PANDARIA_PERFORMANCE_PROFILE),
            (std::vector<std::string>{
                "enterWorld=1", "hwDetect=0", "videoOptionsVersion=5", "gxApi=D3D11", "gxWindow=1", "gxMaximize=0",
                "maxAnimThreads=6", "gxVSync=1", "readTOS=1", "lastReadTOS=50408", "readEULA=1", "lastReadEULA=50408",
                "readTerminationWithoutNotice=1", "lastReadTerminationWithoutNotice=50408", "accounttype=MP",
                "Sound_MusicVolume=0.40000000596046", "Sound_AmbienceVolume=0.60000002384186", "farclip=800",
                "particleDensity=40", "rippleDetail=1", "reflectionMode=0", "environmentDetail=75",
                "shadowTextureSize=2048", "SSAOBlur=1", "textureFilteringMode=0", "terrainLodDist=450",
                "wmoLodDist=400", "realmName=Varnis", "gameTip=11", "installLocale=enUS", "accountName=admin",
                "gxResolution=1280x720", "gxMultisample=2", "mouseSpeed=0.60000002384186", "Gamma=1.000000",
                "terrainTextureLod=1", "terrainMipLevel=1", "worldBaseMip=1", "weatherDensity=1"}));
  EXPECT_EQ(keys_of(WOTLK_PERFORMANCE_PROFILE),
            (std::vector<std::string>{
                "gxWindow=1", "dbCompress=0", "detailDoodadAlpha=127", "gxFixLag=0", "horizonFarclipScale=4",
                "hwDetect=0", "M2Faster=3", "screenshotQuality=10", "scriptMemory=0", "SkyCloudLOD=3", "SkySunGlare=1",
                "Sound_NumChannels=64", "texLodBias=-1", "timingTestError=0", "gxMultisampleQuality=0.000000",
                "videoOptionsVersion=3", "movie=0", "Gamma=1.000000", "readTOS=1", "readEULA=1",
                "readTerminationWithoutNotice=1", "showToolsUI=1", "Sound_OutputDriverName=System Default",
                "Sound_MusicVolume=0.40000000596046", "Sound_AmbienceVolume=0.60000002384186",
                "gxResolution=1280x720", "mouseSpeed=0.60000002384186", "accounttype=LK", "farclip=947",
                "realmName=Calmora", "gameTip=91", "gxRefresh=60", "checkAddonVersion=0", "gxMultisample=8",
                "textureFilteringMode=0", "particleDensity=0.10000000149012", "baseMip=1", "environmentDetail=1",
                "weatherDensity=1", "ffxGlow=0", "ffxDeath=0", "gxVSync=1"}));
  EXPECT_EQ(keys_of(BASE_PERFORMANCE_PROFILE),
            (std::vector<std::string>{"maxFPS=0", "M2Faster=3", "Sound_NumChannels=32", "movie=0", "gxVSync=0",
                                      "readTOS=1", "readEULA=1", "readTerminationWithoutNotice=1"}));
  // The lengths are checked apart from the lists, and each agrees with the number of entries
  // listed above.
  EXPECT_EQ(CATA_PERFORMANCE_PROFILE.size(), 33u);
  EXPECT_EQ(PANDARIA_PERFORMANCE_PROFILE.size(), 39u);
  EXPECT_EQ(WOTLK_PERFORMANCE_PROFILE.size(), 42u);
  EXPECT_EQ(BASE_PERFORMANCE_PROFILE.size(), 8u);
}

// The player's own file: lower-case lines, duplicates, CRLF, a Latin-1 byte, keys of every table.
const std::string kPlayerConfig =
    "SET locale \"esES\"\r\n"
    "set gxvsync 0\r\n"
    "SET accountName \"Jos\xE9\"\r\n"
    "SET farclip \"300\"\r\n"
    "SET FARCLIP \"400\"\r\n"
    "SET realmlist \"logon.mine\"\r\n"
    "\r\n"
    "SET maxFPS \"30\"\r\n"
    "SET   gxApi  \"D3D9\"  # trailing\n"
    "\xFF\xFE garbage line\n";

TEST(Profiles, OneWriteEqualsOneWritePerEntry) {
  // classic is tested too; profile_tables gives the tables it is made of.
  for (const std::string game : {"cata", "pandaria", "wotlk", "classic"}) {
    testing::GraphicsFixture world;
    const fs::path batched = world.root / "batched";
    const fs::path stepwise = world.root / "stepwise" / "WTF" / "Config.wtf";
    write_text(batched / "WTF" / "Config.wtf", kPlayerConfig);
    write_text(stepwise, kPlayerConfig);
    // The batched call takes the client folder and finds WTF/Config.wtf below it, while the
    // stepwise calls take the file itself.
    ASSERT_TRUE(apply_performance_profile(world.services(), batched, game));
    for (const auto table : profile_tables(game))
      for (const auto& [key, value] : table) ASSERT_TRUE(set_config_wtf_value(stepwise, key, value));
    EXPECT_EQ(read_text(batched / "WTF" / "Config.wtf"), read_text(stepwise)) << game;
    // One successful profile write logs exactly one diagnostic line, naming the game id and the
    // file's path.
    EXPECT_EQ(world.diagnostics, std::vector<std::string>{"[perf] Config.wtf optimizado para " + game + " en " +
                                                          path_to_utf8(batched / "WTF" / "Config.wtf")});
  }
}

TEST(Profiles, CataProfileEditsInPlaceAndAppendsInTableOrder) {
  testing::GraphicsFixture world;
  const fs::path client = world.root / "c";
  write_text(client / "WTF" / "Config.wtf", "SET locale \"esES\"\nset gxvsync 0\nSET accountName \"Jos\xE9\"\n");
  ASSERT_TRUE(apply_performance_profile(world.services(), client, "cata"));
  const auto text = read_text(client / "WTF" / "Config.wtf");
  const auto lines = split_wtf_lines(text);
  // The cata table has 33 entries. gxVSync is already set by the lower-case line, which is
  // replaced in place, so 32 lines are appended after the 3 existing ones.
  ASSERT_EQ(lines.size(), 3u + 32u);
  EXPECT_EQ(lines[0], "SET locale \"esES\"");
  // The replaced line takes the table's spelling of the key and a quoted value.
  EXPECT_EQ(lines[1], "SET gxVSync \"1\"");
  EXPECT_EQ(lines[2], "SET accountName \"Jos\xE9\"");
  EXPECT_EQ(lines[3], "SET M2Faster \"3\"");
  EXPECT_EQ(lines[4], "SET Sound_NumChannels \"32\"");
  EXPECT_EQ(lines[5], "SET movie \"0\"");
  EXPECT_EQ(lines[6], "SET readTOS \"1\"");  // gxVSync was already there
  EXPECT_EQ(lines.back(), "SET gameTip \"15\"");

  // Another id: the base table first, its gxVSync "0" then overwritten by cata's "1".
  ASSERT_TRUE(apply_performance_profile(world.services(), world.root / "other", "classic"));
  const auto other = read_text(world.root / "other" / "WTF" / "Config.wtf");
  EXPECT_TRUE(other.starts_with("SET maxFPS \"0\"\nSET M2Faster \"3\"\n"));
  EXPECT_NE(other.find("SET gxVSync \"1\"\n"), std::string::npos);
  // No line with the base table's gxVSync "0" is left once cata's "1" has replaced it.
  EXPECT_EQ(other.find("SET gxVSync \"0\""), std::string::npos);

  // A game id with a line break still makes one diagnostic line.
  world.diagnostics.clear();
  ASSERT_TRUE(apply_performance_profile(world.services(), world.root / "odd", "cata\nx"));
  ASSERT_EQ(world.diagnostics.size(), 1u);
  // The line break in the game id shows as a question mark in the diagnostic.
  EXPECT_TRUE(world.diagnostics[0].starts_with("[perf] Config.wtf optimizado para cata?x en "));

  // Pandaria writes accountName "admin" (the launch replaces it with the player's name).
  ASSERT_TRUE(apply_performance_profile(world.services(), world.root / "p", "pandaria"));
  EXPECT_NE(read_text(world.root / "p" / "WTF" / "Config.wtf").find("SET accountName \"admin\"\n"), std::string::npos);
}

TEST(Profiles, UnwritableTargetFailsWithTheSystemTextAndKeepsTheFile) {
  testing::GraphicsFixture world;
  const fs::path client = world.root / "c";
  fs::create_directories(client / "WTF" / "Config.wtf");  // a folder where the file should be
  // A folder stands where Config.wtf should be, so the write must fail.
  const auto result = apply_performance_profile(world.services(), client, "cata");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(fs::is_directory(client / "WTF" / "Config.wtf"));
  // No diagnostic is logged when the write fails.
  EXPECT_TRUE(world.diagnostics.empty());
}

}  // namespace
}  // namespace ironvale::graphics
