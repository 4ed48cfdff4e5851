// Programs the launcher starts read and write the null device, never its own standard streams
// (which carry the --stdio protocol), and the opener's failure is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/text.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;

// Sets PATH for this process with the call each platform provides. That way a fake opener placed
// first in the search path is the one found.
void set_search_path(const std::string& value) {
#ifdef _WIN32
  _putenv_s("PATH", value.c_str());
#else
  ::setenv("PATH", value.c_str(), 1);
#endif
}

// A host whose installer starts directly is treated as POSIX. The probes below rely on /bin/sh and
// /proc.
bool posix_host() { return platform::installer_start_style() == platform::InstallerStart::direct; }

// Polls every 10 ms for up to 500 tries, about 5 seconds, because the child is not waited for. The
// scripts write a .tmp file and rename it, so once the file exists it is complete.
std::string wait_for_file(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(file) ? testing::read_text(file) : std::string("<no file>");
}

TEST(StartProcess, TheChildsStandardInputAndOutputAreTheNullDevice) {
  if (!posix_host()) GTEST_SKIP() << "the shell probe below needs a POSIX system";
  testing::TempDir dir("proc");
  const fs::path out = dir / "streams.txt";
  // The shell reads where its descriptors 0 and 1 point and writes both targets as two lines.
  const std::string script = "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); printf '%s\\n%s\\n' \"$a\" \"$b\" > '" + path_to_utf8(out) + ".tmp'; mv '" +
                             path_to_utf8(out) + ".tmp' '" + path_to_utf8(out) + "'";
  ASSERT_TRUE(platform::start_process({"/bin/sh", {"-c", script}, false}));
  EXPECT_EQ(wait_for_file(out), "/dev/null\n/dev/null\n");
}

struct FakeOpener : ::testing::Test {
  testing::TempDir dir{"opener"};
  // PATH is saved when the fixture is built, so the destructor can restore it after install has
  // changed it.
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  void install(const std::string& body) {
    testing::write_text(dir / "xdg-open", "#!/bin/sh\n" + body + "\n");
    // owner_all gives the script the execute bit it needs to be run.
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    set_search_path(path_to_utf8(dir.path()) + ":" + saved_path);
  }
  ~FakeOpener() override { set_search_path(saved_path); }
};

TEST_F(FakeOpener, AnOpenerThatFailsIsAFailure) {
  if (!posix_host()) GTEST_SKIP() << "xdg-open is the Linux opener";
  install("exit 3");
  const auto ok = platform::open_with_system("https://example.org/");
  ASSERT_FALSE(ok);
  // A nonzero exit status from the opener becomes an error that names the code.
  EXPECT_EQ(ok.error(), "No se pudo abrir la URL: xdg-open termino con el codigo 3.");
}

TEST_F(FakeOpener, TheOpenerGetsTheUrlAsOneArgumentAndTheNullDevice) {
  if (!posix_host()) GTEST_SKIP() << "xdg-open is the Linux opener";
  const fs::path out = dir / "seen.txt";
  // The script records its argument count, its first argument and where its output points. It then
  // prints a word, which must land on the null device and not on the launcher's own streams.
  install("b=$(readlink /proc/$$/fd/1); printf '%s|' \"$#\" \"$1\" \"$b\" > '" + path_to_utf8(out) + ".tmp'; echo >> '" +
          path_to_utf8(out) + ".tmp'; echo ruido; mv '" + path_to_utf8(out) + ".tmp' '" + path_to_utf8(out) + "'");
  // Spaces, $(...), backticks and ; would split the URL or run commands if it went through a
  // shell. The expected count of 1 shows it arrives as one untouched argument.
  const std::string url = "https://example.org/a b?x=$(id)&y=`id`;z";
  ASSERT_TRUE(platform::open_with_system(url));
  EXPECT_EQ(wait_for_file(out), "1|" + url + "|/dev/null|\n");
}

// An opener still running when open_with_system stops waiting counts as success, even though it
// later exits with 1.
TEST_F(FakeOpener, AnOpenerStillRunningAfterTheWaitHasSucceededSoFar) {
  if (!posix_host()) GTEST_SKIP() << "xdg-open is the Linux opener";
  install("sleep 3; exit 1");
  EXPECT_TRUE(platform::open_with_system("https://example.org/"));
}

}  // namespace
}  // namespace ironvale
