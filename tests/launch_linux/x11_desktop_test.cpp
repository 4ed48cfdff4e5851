// The X11 desktop against a real X server (x11.sh starts Xvfb, with or without a window
// manager) and a small native window that records what reaches it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/text.h"
#include "platform/client_desktop.h"
#include "support/temp_dir.h"

extern char** environ;

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using platform::ClientDesktop;
using platform::WindowId;
namespace vk = platform::vk;

std::string read_or_empty(const fs::path& file) { return fs::exists(file) ? testing::read_text(file) : std::string(); }

// Polls `done` for up to `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One login window process, killed at the end.
class LoginWindow {
 public:
  LoginWindow(const fs::path& out, std::vector<std::string> extra = {}) : out_(out) {
    std::vector<std::string> args = {IRONVALE_LOGIN_WINDOW, path_to_utf8(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~LoginWindow() { stop(); }
  LoginWindow(const LoginWindow&) = delete;
  LoginWindow& operator=(const LoginWindow&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  bool wait_ready() {
    const bool ready = eventually([&] {
      return fs::exists(path_from_utf8(path_to_utf8(out_) + ".ready")) || ::waitpid(pid_, &status_, WNOHANG) == pid_;
    });
    if (!fs::exists(path_from_utf8(path_to_utf8(out_) + ".ready"))) {
      ADD_FAILURE() << "the test window is not mapped; ended with status " << status_;
      return false;
    }
    return ready;
  }
  std::string keys() const { return read_or_empty(path_from_utf8(path_to_utf8(out_) + ".keys")); }
  std::string clicks() const { return read_or_empty(path_from_utf8(path_to_utf8(out_) + ".clicks")); }
  void stop() {
    if (!pid_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  fs::path out_;
  pid_t pid_ = 0;
  int status_ = -1;
};

std::unique_ptr<ClientDesktop> open_desktop() {
  auto desktop = platform::open_client_desktop();
  if (!desktop) ADD_FAILURE() << desktop.error();
  return desktop ? std::move(*desktop) : nullptr;
}

WindowId wait_window(ClientDesktop& desktop, std::uint32_t pid) {
  WindowId found = 0;
  eventually([&] { return (found = desktop.find_client_window(pid)) != 0; });
  return found;
}

bool focus(ClientDesktop& desktop, WindowId window) {
  return eventually(
      [&] {
        if (desktop.foreground_window() == window) return true;
        desktop.bring_to_foreground(window);
        return desktop.foreground_window() == window;
      },
      3s);
}

// The window once mapped, found and in the foreground; 0 when any of that fails.
WindowId focused_window(ClientDesktop& desktop, LoginWindow& window) {
  if (!window.wait_ready()) return 0;
  const WindowId found = wait_window(desktop, window.pid());
  return found && focus(desktop, found) ? found : 0;
}

// Types the way the automatic login does: the layout's key with Shift where it needs it, and
// the character's own code where the layout has no key.
void type(ClientDesktop& desktop, std::u32string_view text) {
  for (char32_t c : text) {
    if (auto key = desktop.layout_key(c)) {
      const auto shift = desktop.scan_code(vk::shift);
      const auto code = desktop.scan_code(key->virtual_key);
      ASSERT_NE(code, 0u);
      if (key->shift) {
        ASSERT_TRUE(desktop.send_key(shift, false));
      }
      ASSERT_TRUE(desktop.send_key_press(code));
      if (key->shift) {
        ASSERT_TRUE(desktop.send_key(shift, true));
      }
    } else {
      ASSERT_TRUE(desktop.send_unicode(c));
    }
  }
}

class X11Desktop : public ::testing::Test {
 protected:
  testing::TempDir dir{"x11"};
};

TEST_F(X11Desktop, TheWindowIsFoundByItsProcessIdAndGoneWithIt) {
  LoginWindow window(dir / "w");
  // Another program's window with a process id of its own is never taken.
  LoginWindow other(dir / "o", {"--pid", "1"});
  ASSERT_TRUE(window.wait_ready() && other.wait_ready());
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  const WindowId found = wait_window(*desktop, window.pid());
  ASSERT_NE(found, 0u);
  EXPECT_TRUE(desktop->window_passes(found, window.pid()));
  EXPECT_FALSE(desktop->window_passes(found, window.pid() + 1));
  EXPECT_TRUE(desktop->is_window(found));
  const WindowId other_window = wait_window(*desktop, 1);
  ASSERT_NE(other_window, 0u);
  EXPECT_NE(other_window, found);
  EXPECT_EQ(desktop->find_client_window(0x7ffffff0), 0u);

  const auto client = desktop->client_rect(found);
  const auto outer = desktop->window_rect(found);
  ASSERT_TRUE(client && outer);
  EXPECT_EQ(client->right - client->left, 400);
  EXPECT_EQ(client->bottom - client->top, 300);
  EXPECT_LE(outer->left, client->left);
  EXPECT_LE(outer->top, client->top);
  EXPECT_GE(outer->right, client->right);
  EXPECT_GE(outer->bottom, client->bottom);

  window.stop();
  EXPECT_TRUE(eventually([&] { return !desktop->is_window(found); }));
  EXPECT_FALSE(desktop->window_passes(found, window.pid()));
  EXPECT_FALSE(desktop->client_rect(found));
  EXPECT_EQ(desktop->find_client_window(window.pid()), 0u);
}

TEST_F(X11Desktop, AWindowThatShowsLaterIsDeliveredByTheWatch) {
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  LoginWindow window(dir / "w", {"--delay-ms", "400"});
  desktop->begin_window_watch(window.pid());
  EXPECT_EQ(desktop->find_client_window(window.pid()), 0u);
  WindowId seen = 0;
  // Only the watch is asked here: no enumeration between the takes.
  EXPECT_TRUE(eventually([&] { return (seen = desktop->take_watched_window()) != 0; }));
  desktop->end_window_watch();
  EXPECT_EQ(seen, desktop->find_client_window(window.pid()));
  EXPECT_EQ(desktop->take_watched_window(), 0u);
}

TEST_F(X11Desktop, KeysReachTheForegroundWindowWithShiftAndCharactersWithoutAKey) {
  LoginWindow window(dir / "w");
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  ASSERT_NE(focused_window(*desktop, window), 0u);

  // The test display has a US layout: no key for ñ, € or the emoji.
  EXPECT_FALSE(desktop->layout_key(U'ñ'));
  EXPECT_FALSE(desktop->layout_key(U'€'));
  const auto upper = desktop->layout_key(U'Q');
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->shift);
  EXPECT_FALSE(upper->control || upper->alt);
  const auto lower = desktop->layout_key(U'q');
  ASSERT_TRUE(lower);
  EXPECT_FALSE(lower->shift);
  EXPECT_EQ(lower->virtual_key, upper->virtual_key);

  const std::u32string text = U"aZ9! ñ€😀ñ:x";
  type(*desktop, text);
  std::string expected;
  for (char32_t c : text) append_utf8(expected, c);
  EXPECT_TRUE(eventually([&] { return window.keys() == expected; })) << window.keys();

  // Every borrowed keycode is given back when the desktop closes.
  desktop.reset();
  auto after = open_desktop();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->layout_key(U'ñ'));
  EXPECT_FALSE(after->layout_key(U'😀'));
}

TEST_F(X11Desktop, TheDriversKeysHaveKeycodes) {
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  std::vector<std::uint32_t> codes;
  for (auto key : {vk::enter, vk::shift, vk::control, vk::alt, vk::del, vk::a}) {
    codes.push_back(desktop->scan_code(key));
    EXPECT_GE(codes.back(), 8u) << key;
  }
  std::ranges::sort(codes);
  EXPECT_EQ(std::ranges::unique(codes).begin(), codes.end());
  EXPECT_EQ(desktop->scan_code(0xE8), 0u);  // a virtual key no X keysym stands for
  EXPECT_EQ(desktop->scan_code(0x107), 0u);  // below the first keycode
  EXPECT_FALSE(desktop->send_key(3, false));
  EXPECT_FALSE(desktop->send_unicode(0xD800));
  EXPECT_FALSE(desktop->send_unicode(0x110000));
}

TEST_F(X11Desktop, AClickLandsAtItsPointAndTheCursorGoesBack) {
  LoginWindow window(dir / "w");
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  const WindowId found = focused_window(*desktop, window);
  ASSERT_NE(found, 0u);
  desktop->move_cursor({5, 7});
  const auto before = desktop->cursor();
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, (platform::ScreenPoint{5, 7}));
  const auto rect = desktop->client_rect(found);
  ASSERT_TRUE(rect);
  const std::int64_t height = rect->bottom - rect->top;
  const std::int64_t y = rect->top + static_cast<std::int64_t>(std::floor(0.605 * static_cast<double>(height)));
  desktop->move_cursor({rect->left + 20, y});
  ASSERT_TRUE(desktop->click_left());
  desktop->move_cursor(*before);
  EXPECT_EQ(desktop->cursor(), before);
  EXPECT_TRUE(eventually([&] { return window.clicks() == "20 " + std::to_string(y - rect->top) + "\n"; })) << window.clicks();
}

TEST_F(X11Desktop, ForegroundTakenByAnotherWindowIsSeenAndCanBeTakenBack) {
  LoginWindow window(dir / "w");
  LoginWindow thief(dir / "t");
  ASSERT_TRUE(window.wait_ready() && thief.wait_ready());
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  const WindowId mine = wait_window(*desktop, window.pid());
  const WindowId theirs = wait_window(*desktop, thief.pid());
  ASSERT_TRUE(focus(*desktop, mine));
  ASSERT_TRUE(focus(*desktop, theirs));
  EXPECT_NE(desktop->foreground_window(), mine);
  desktop->bring_to_foreground(mine);
  EXPECT_EQ(desktop->foreground_window(), mine);
  type(*desktop, U"k");
  EXPECT_TRUE(eventually([&] { return window.keys() == "k"; }));
  EXPECT_EQ(thief.keys(), "");
}

TEST_F(X11Desktop, TheLogsWatcherSeesWritesByNameInAnyCase) {
  auto desktop = open_desktop();
  ASSERT_TRUE(desktop);
  EXPECT_EQ(desktop->open_logs_watcher(dir / "missing"), nullptr);
  testing::write_text(dir / "file", "x");
  EXPECT_EQ(desktop->open_logs_watcher(dir / "file"), nullptr);

  const fs::path logs = dir / "Logs";
  fs::create_directories(logs);
  {
    auto watcher = desktop->open_logs_watcher(logs);
    ASSERT_TRUE(watcher);
    std::thread writer([&] {
      std::this_thread::sleep_for(100ms);
      testing::write_text(logs / "other.log", "x");
      testing::write_text(logs / "GLUEXML.LOG", "drawn");
    });
    EXPECT_TRUE(watcher->wait_for_file_write("GlueXML.log", 3s));
    writer.join();
  }
  {
    // A write before the wait began still counts; other names and folders never do.
    auto watcher = desktop->open_logs_watcher(logs);
    ASSERT_TRUE(watcher);
    testing::write_text(logs / "connection.log", "up");
    EXPECT_TRUE(watcher->wait_for_file_write("connection.log", 1s));
    fs::create_directory(logs / "gx.log");
    testing::write_text(logs / "sub" / "gx.log", "x");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(watcher->wait_for_file_write("gx.log", 150ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  }
  {
    // Renamed into place, as a careful writer does.
    auto watcher = desktop->open_logs_watcher(logs);
    ASSERT_TRUE(watcher);
    testing::write_text(dir / "staged", "x");
    fs::rename(dir / "staged", logs / "Connection.Log");
    EXPECT_TRUE(watcher->wait_for_file_write("connection.log", 1s));
  }
}

}  // namespace
}  // namespace ironvale
