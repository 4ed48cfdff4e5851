/*
 * Tests the path rules in settings: which texts count as absolute in Windows and POSIX form, what
 * validate_absolute_path refuses, how normalize_path_key builds comparison keys, and how launcher
 * folders are found. The LauncherDirs fixture builds a test context over a temporary folder and an
 * App whose config holds client paths. resolve_install_root, ensure_writable_dir,
 * is_managed_client_dir and managed_roots are checked against that context, and some calls go
 * through the bridge after register_commands. Unwritable folders are simulated by putting a folder
 * where the write-test file would go.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"
#include "app/app.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace settings;

// A drive letter with colon and separator is absolute, as is a UNC or device prefix of two
// separators of either kind. A drive-relative path, a rooted path without a drive, three leading
// separators, or a digit or two letters before the colon are not.
TEST(PathRules, WindowsAbsolutePaths) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"C:\\Juegos", true},      {"c:/juegos", true},          {"Z:\\", true},
      {"\\\\servidor\\juegos\\cata", true}, {"//servidor/juegos", true}, {"\\\\?\\C:\\x", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"C:Juegos", false},       {"C:", false},                {"\\Juegos", false},
      {"/Juegos", false},        {"Juegos\\Cata", false},      {"", false},
      {"\\\\\\x", false},        {"1:\\x", false},             {"CC:\\x", false},
  };
  for (const auto& [text, absolute] : cases) EXPECT_EQ(is_windows_absolute_path(text), absolute) << text;
}

// Only a leading slash makes a POSIX path absolute, so a drive path is relative here.
TEST(PathRules, PosixAbsolutePaths) {
  EXPECT_TRUE(is_posix_absolute_path("/home/ana/Juegos"));
  EXPECT_FALSE(is_posix_absolute_path("home/ana"));
  EXPECT_FALSE(is_posix_absolute_path("C:\\Juegos"));
  EXPECT_FALSE(is_posix_absolute_path(""));
}

TEST(PathRules, ValidateAbsolutePathUsesThisSystemsRuleThenRefusesDoubleDots) {
  // Exactly one of the two forms is absolute on each system, and the test picks its root from
  // that.
  const bool windows = platform::is_absolute_path_text("C:\\x");
  EXPECT_NE(windows, platform::is_absolute_path_text("/x"));
  const std::string root = windows ? "C:\\Juegos" : "/juegos";
  // An accepted path comes back equal to the path built from the same UTF-8 text.
  EXPECT_EQ(validate_absolute_path(root + "\\WoW")->u8string(), path_from_utf8(root + "\\WoW").u8string());
  // ".." is refused anywhere, even inside a name, and after either separator.
  for (const auto* tail : {"\\..\\B", "\\WoW..viejo", "/..", "\\.."}) {
    auto r = validate_absolute_path(root + tail);
    ASSERT_FALSE(r.has_value()) << tail;
    EXPECT_EQ(r.error(), "La ruta no puede contener '..'.");
  }
  // Relative texts fail the absolute check first, so "..\\x" gets the absolute error rather than
  // the ".." one.
  for (const auto* relative : {"Clientes\\Cata", "C:Juegos", "\\Juegos", "", "..\\x"}) {
    auto r = validate_absolute_path(relative);
    ASSERT_FALSE(r.has_value()) << relative;
    EXPECT_EQ(r.error(), "La ruta debe ser absoluta.") << relative;
  }
  // A NUL would cut the path where the system reads it; a line break names no folder a player chose.
  using namespace std::string_literals;
  // The samples cover NUL, line breaks, tab, 0x1f and 0x7f. The s literals keep the embedded NUL
  // inside the string.
  for (const auto& tail : {"\\WoW\0\\x"s, "\\WoW\n"s, "\\Wo\rW"s, "\\\tWoW"s, "\\WoW\x1f"s, "\\WoW\x7f"s}) {
    auto r = validate_absolute_path(root + tail);
    ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(tail);
    EXPECT_EQ(r.error(), "La ruta no puede contener caracteres de control.");
  }
  // Spaces and non-ASCII letters are allowed.
  EXPECT_TRUE(validate_absolute_path(root + "\\Ñandú 2\\WoW").has_value());
  // A UNC path is only absolute under the Windows rule.
  if (windows) {
    EXPECT_TRUE(validate_absolute_path("\\\\servidor\\juegos\\cata").has_value());
  }
}

// Keys use forward slashes, drop trailing separators even when repeated, and lower only ASCII
// letters: "/home/Ana/" becomes "/home/ana". A path made only of separators becomes empty.
TEST(PathRules, NormalizePathKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Ironvale Launcher\\Cataclysm\\", "c:/ironvale launcher/cataclysm"},
      {"c:/ironvale launcher/cataclysm", "c:/ironvale launcher/cataclysm"},
      {"C:\\Juegos\\WoW\\\\//", "c:/juegos/wow"},
      {"C:\\ÑANDÚ\\Ñ", "c:/ÑandÚ/Ñ"},  // only ASCII letters change case
      {"\\\\", ""},
      {"", ""},
      {"/home/Ana/", "/home/ana"},
  };
  for (const auto& [in, key] : cases) EXPECT_EQ(normalize_path_key(path_from_utf8(in)), key) << in;
}

struct LauncherDirs : ::testing::Test {
  testing::TempDir dir{"dirs"};
  platform::Context ctx = testing::test_context(dir.path());
  app::App app{ctx};
  // ctx.executable is a result that is dereferenced here, which assumes it holds a path.
  fs::path exe_dir() const { return ctx.executable->parent_path(); }
  // A folder named like the write-test file makes the probe fail on every system, even for
  // an administrator, where permission bits would not.
  static void make_unwritable(const fs::path& d) { fs::create_directories(d / std::string(kWriteTestFile)); }
};

// The executable's folder is the install root when a write test there succeeds, and the test file
// is removed afterwards. get_launcher_dir replies with the same folder as UTF-8 text.
TEST_F(LauncherDirs, WritableExecutableFolderIsTheInstallRootAndNoProbeIsLeft) {
  auto r = resolve_install_root(ctx);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, exe_dir());
  EXPECT_FALSE(fs::exists(exe_dir() / std::string(kWriteTestFile)));
  app::register_commands(app);
  auto cmd = app.bridge.call_and_wait("get_launcher_dir", Json::object());
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(cmd->get<std::string>(), path_to_utf8(exe_dir()));
}

// Fallback order is the executable folder, then ctx.fixed_fallback (created when needed), then the
// launcher folder under local AppData. With no local AppData there is a fixed message.
TEST_F(LauncherDirs, FallsBackToTheFixedFolderThenToLocalAppData) {
  make_unwritable(exe_dir());
  auto r = resolve_install_root(ctx);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, ctx.fixed_fallback);
  EXPECT_TRUE(fs::is_directory(ctx.fixed_fallback));

  make_unwritable(ctx.fixed_fallback);
  r = resolve_install_root(ctx);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, *ctx.local_appdata / "Ironvale Launcher");

  make_unwritable(*ctx.local_appdata / "Ironvale Launcher");
  r = resolve_install_root(ctx);
  ASSERT_FALSE(r.has_value());
  // When the last fallback fails, its own error passes through unchanged, so it equals a direct
  // ensure_writable_dir call on it.
  EXPECT_EQ(r.error(), ensure_writable_dir(*ctx.local_appdata / "Ironvale Launcher").error());

  ctx.local_appdata.reset();
  r = resolve_install_root(ctx);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No se pudo resolver AppData local.");
}

// An error held in ctx.executable is returned as is by both functions. A bare file name with no
// parent folder gives a separate message.
TEST_F(LauncherDirs, ExecutablePathErrorsPassThrough) {
  ctx.executable = fail("Sin ejecutable");
  EXPECT_EQ(resolve_launcher_dir(ctx).error(), "Sin ejecutable");
  EXPECT_EQ(resolve_install_root(ctx).error(), "Sin ejecutable");
  ctx.executable = fs::path("ironvale.exe");
  EXPECT_EQ(resolve_launcher_dir(ctx).error(), "No se pudo resolver la carpeta del launcher.");
}

// ensure_writable_dir creates missing parents and leaves no probe file behind.
TEST_F(LauncherDirs, EnsureWritableDirCreatesParentsAndReportsFailures) {
  const auto nested = dir / path_from_utf8("Ñandú/a/b");
  EXPECT_TRUE(ensure_writable_dir(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(fs::is_empty(nested));

  // A file where a parent folder should be: the system's own text.
  testing::write_text(dir / "archivo", "x");
  // A regular file in the way fails with the system's own message, not the access-denied advice.
  auto r = ensure_writable_dir(dir / "archivo" / "sub");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(r.error().find("Acceso denegado"), std::string::npos);
}

TEST_F(LauncherDirs, AccessDeniedGetsTheAdministratorAdvice) {
  // Opening a folder for writing is "access denied" on Windows; Linux calls it EISDIR, and
  // permission bits do not stop an administrator, so this fact is only provable there.
  make_unwritable(exe_dir());
  // The probe fails on every system, but the message is compared only on Windows.
  auto r = ensure_writable_dir(exe_dir());
  ASSERT_FALSE(r.has_value());
  if (!platform::is_absolute_path_text("C:\\x")) GTEST_SKIP() << "Windows-only error mapping";
  EXPECT_EQ(r.error(), access_denied_text(exe_dir()));
}

// A folder is managed when it equals or lies inside the executable folder, a configured client
// path, the fixed fallback or the local AppData launcher folder. Client paths are trimmed of
// blanks first. Matching ignores ASCII case and trailing separators, and a sibling that only
// shares a prefix, like the "-backup" one, does not count.
TEST_F(LauncherDirs, ManagedFolders) {
  const fs::path exe = exe_dir();
  const fs::path outside = dir / "elsewhere" / "WotLK";
  ASSERT_TRUE(app.config.update([&](LauncherConfig& c) -> Status {
    c.gamePathWotlk = "  " + path_to_utf8(outside) + " ";
    return {};
  }));
  const std::vector<std::pair<fs::path, bool>> cases = {
      {exe, true},
      {exe / "Cataclysm", true},
      {exe / "Cataclysm" / "", true},
      {path_from_utf8(ascii_lower(path_to_utf8(exe / "CATACLYSM"))), true},
      {path_from_utf8(path_to_utf8(exe) + "-backup") / "Cataclysm", false},
      {outside, true},
      {outside / "Data", true},
      {dir / "elsewhere", false},
      {ctx.fixed_fallback / "Pandaria", true},
      {*ctx.local_appdata / "Ironvale Launcher" / "x", true},
      {*ctx.local_appdata / "Ironvale", false},
  };
  for (const auto& [folder, managed] : cases)
    EXPECT_EQ(is_managed_client_dir(ctx, app.config, folder), managed) << path_to_utf8(folder);
}

// A blank gamePath is dropped, and client paths equal to the executable folder in any ASCII case
// fold into it. That leaves three roots in fixed order.
TEST_F(LauncherDirs, ManagedRootsAreOrderedWithoutCaseDuplicates) {
  ASSERT_TRUE(app.config.update([&](LauncherConfig& c) -> Status {
    c.gamePath = "   ";
    c.gamePathPandaria = path_to_utf8(exe_dir());
    c.gamePathWotlk = ascii_lower(path_to_utf8(exe_dir()));
    return {};
  }));
  const auto roots = managed_roots(ctx, app.config);
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], exe_dir());
  EXPECT_EQ(roots[1], ctx.fixed_fallback);
  EXPECT_EQ(roots[2], *ctx.local_appdata / "Ironvale Launcher");
}

// select_folder passes the title to pick_folder and replies with null when nothing is chosen, or
// with the chosen text otherwise.
TEST_F(LauncherDirs, SelectFolderAnswersTheChoiceOrNull) {
  app::register_commands(app);
  std::string asked;
  app.pick_folder = [&](const std::string& title) -> std::optional<std::string> {
    asked = title;
    return std::nullopt;
  };
  auto r = app.bridge.call_and_wait("select_folder", Json{{"title", "Elige carpeta"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(asked, "Elige carpeta");
  app.pick_folder = [](const std::string&) -> std::optional<std::string> { return "C:\\Juegos\\Ñ"; };
  EXPECT_EQ(app.bridge.call_and_wait("select_folder", Json{{"title", ""}})->get<std::string>(), "C:\\Juegos\\Ñ");
}

}  // namespace
}  // namespace ironvale
