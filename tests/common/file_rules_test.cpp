/*
 * Tests three helpers. safe_join_manifest_path joins a manifest-relative path onto a base folder
 * or refuses it, clear_readonly drops the read-only attribute, and describe_write_error turns a
 * write failure into a message for the user.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "files/file_rules.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

TEST(SafeJoinManifestPath, PlainNamesJoinAndTricksAreRefused) {
  const fs::path target = path_from_utf8("base");
  struct Case {
    std::string path;
    std::string joined;  // empty: refused
  };
  // Backslashes become separators, repeated slashes and inner . steps collapse, a trailing slash
  // is dropped, and non-ASCII names pass. Every entry with a .. step, a leading ./, a root, a
  // drive, a UNC form or a colon is refused, as is the empty path.
  const std::vector<Case> cases = {
      {"Wow.exe", "base/Wow.exe"},
      {"Data/common.MPQ", "base/Data/common.MPQ"},
      {"Data\\esES\\locale.MPQ", "base/Data/esES/locale.MPQ"},
      {"Data//x///y", "base/Data/x/y"},
      {"Data/./x", "base/Data/x"},
      {"Interface/AddOns/Ñandú/ñ.toc", "base/Interface/AddOns/Ñandú/ñ.toc"},
      {"Data/", "base/Data"},
      {"..", ""},
      {"../x", ""},
      {"a/../../b", ""},
      {"a\\..\\..\\b", ""},
      {"a/..", ""},
      {"./a", ""},
      {".", ""},
      {"/etc/passwd", ""},
      {"\\Windows\\x", ""},
      {"\\\\server\\share\\x", ""},
      {"//server/share/x", ""},
      {"C:x", ""},
      {"C:\\x", ""},
      {"C:/x", ""},
      {"a/C:x", ""},
      {"Wow.exe:stream", ""},
      {"", ""},
      {"/", ""},
  };
  for (const auto& c : cases) {
    auto r = download::safe_join_manifest_path(target, c.path);
    if (c.joined.empty()) {
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_EQ(r.error(), "Ruta insegura en manifest: " + c.path);
    } else {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error();
      // The paths are compared as generic UTF-8 strings, so the test holds on systems whose native
      // separator is a backslash.
      EXPECT_EQ(r->generic_u8string(), path_from_utf8(c.joined).generic_u8string()) << c.path;
    }
  }
}

TEST(ClearReadonly, RemovesTheAttributeAndKeepsContent) {
  testing::TempDir dir("ro");
  const auto file = dir / "Wow.exe";
  testing::write_text(file, "bin");
  ASSERT_FALSE(platform::set_readonly_attribute(file, true));
  ASSERT_TRUE(platform::has_readonly_attribute(file));
  download::clear_readonly(file);
  EXPECT_FALSE(platform::has_readonly_attribute(file));
  EXPECT_EQ(testing::read_text(file), "bin");
  download::clear_readonly(dir / "missing");  // no error surfaces for a missing file
}

TEST(DescribeWriteError, AccessDeniedGetsTheAdviceOtherErrorsTheSystemText) {
  const fs::path p = path_from_utf8("C:/Juegos/Ñ");
  // Only permission_denied gets the advice text; any other code yields exactly
  // platform::error_text for that code, with no advice mixed in.
  EXPECT_EQ(download::describe_write_error(p, std::make_error_code(std::errc::permission_denied)),
            "Acceso denegado al escribir en " + path_to_utf8(p) +
                ". Ejecuta Ironvale Launcher como administrador o instala el launcher en una carpeta con permisos de "
                "escritura.");
  const auto other = download::describe_write_error(p, std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(other, platform::error_text(std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_EQ(other.find("Acceso denegado"), std::string::npos);
}

}  // namespace
}  // namespace ironvale
