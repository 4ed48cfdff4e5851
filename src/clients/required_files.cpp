/*
 * Lists the files each expansion's complete client must hold and reports which are missing. For
 * Cataclysm and WotLK it also checks Wow.exe's byte size against fixed constants.
 */
#include "clients/detection.h"
#include "clients/walk.h"
#include "common/text.h"
#include "platform/files.h"

namespace ironvale::clients {

namespace {

constexpr std::uintmax_t kCataExecutableSize = 10474064;
constexpr std::uintmax_t kWotlkExecutableSize = 7704216;

}  // namespace

const std::vector<std::string_view>& required_client_files(std::string_view game) {
  // These lists are static and built on the first call, so the returned references stay valid for
  // the life of the program.
  static const std::vector<std::string_view> pandaria = {
      "Wow.exe",  "Wow-64.exe", "ace.dll",  "dbghelp.dll", "divxdecoder.dll", "Ionic.Zip.dll",
      "MovieProxy.exe", "Scan-64.dll", "Scan.dll", "WoW.mfil", "WTF/Config.wtf"};
  static const std::vector<std::string_view> wotlk = {
      "Wow.exe",     "Battle.net.dll",   "dbghelp.dll",       "dinput8.dll",
      "divxdecoder.dll", "ijl15.dll",    "Microsoft.VC80.CRT.manifest", "msvcr80.dll",
      "scan.dll",    "unicows.dll",      "Data/common.mpq",   "Data/lichking.mpq",
      "Data/esES/locale-esES.mpq",       "Data/esES/realmlist.wtf"};
  static const std::vector<std::string_view> cata = {
      "ijl15.dll",
      "unicows.dll",
      "WoW.mfil",
      "WoW.tfil",
      "Data/wow-update-base-15595.MPQ",
      "Data/Interface/Cinematics/Goblin_1280.avi",
      "Data/Interface/Cinematics/Goblin_800.avi",
      "Data/Interface/Cinematics/Worgen_1280.avi",
      "Data/Interface/Cinematics/Worgen_800.avi",
      "Data/Interface/Cinematics/WoW3X_Intro_1280.avi",
      "Data/Interface/Cinematics/WoW3X_Intro_800.avi",
      "Data/Interface/Cinematics/WOW_Intro_LK_1280.avi",
      "Data/Interface/Cinematics/WOW_Intro_LK_800.avi",
      "Data/Interface/Cinematics/WOW_Wrathgate_1280.avi",
      "Data/Interface/Cinematics/WOW_Wrathgate_800.avi"};
  if (is_game(game, "pandaria")) return pandaria;
  if (is_game(game, "wotlk")) return wotlk;
  // Any game that is neither pandaria nor wotlk gets the Cataclysm list.
  return cata;
}

std::vector<std::string> missing_client_files(const fs::path& dir, std::string_view game) {
  std::vector<std::string> missing;
  for (const auto entry : required_client_files(game)) {
    std::error_code ec;
    // Only a regular file counts; a folder or a link with a required name is reported as missing.
    if (platform::examine_entry(dir / path_from_utf8(entry), ec).kind != platform::EntryKind::file)
      missing.emplace_back(entry);
  }
  std::optional<std::uintmax_t> expected;
  if (is_game(game, "cata")) expected = kCataExecutableSize;
  if (is_game(game, "wotlk")) expected = kWotlkExecutableSize;
  // The Cataclysm list has no Wow.exe, so this is its only check for it. For WotLK, an absent
  // Wow.exe is added here a second time, because file_size fails.
  if (expected) {
    // Examined as the system opens it: a link counts by its target's size.
    std::error_code ec;
    const auto size = fs::file_size(dir / "Wow.exe", ec);
    // A size read error counts as a wrong size, just as a Wow.exe one byte off the constant does.
    if (ec || size != *expected) missing.emplace_back("Wow.exe");
  }
  return missing;
}

}  // namespace ironvale::clients
