/*
 * Tests shell::Windows, which drives the main window and the tray-status card through the
 * WindowHost interface: closing or minimising hides the main window to the tray and removes it
 * from the taskbar, tray clicks, the tray menu and a second launch bring it back, and hovering the
 * tray icon shows the card only while a download runs. FakeHost records each host call as a string
 * and keeps timers on a virtual clock, so the card's three-second auto-hide after the last move
 * and its 450 ms hide after a leave can be stepped to the millisecond. Each show or hide advances
 * a hover generation; an auto-hide scheduled before a later show or hide goes stale, while the
 * leave hide does not. The placement arithmetic of tray_status_position and round_to_int is tested
 * on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "app/app.h"
#include "shell/windows.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using shell::MonitorArea;
using shell::Point;
using shell::WindowLabel;
using namespace std::chrono_literals;

// Records every OS call and keeps timers on a virtual clock, so the hides can be stepped.
class FakeHost final : public shell::WindowHost {
 public:
  struct Window {
    bool exists = true, visible = false, in_taskbar = true, focused = false, minimized = false;
    Point at{};
  };
  // Only these two labels start out existing; w() uses operator[], so any other label would be
  // created on first use with exists set to true.
  std::map<WindowLabel, Window> windows{{WindowLabel::main, {}}, {WindowLabel::tray_status, {}}};
  std::vector<std::string> calls;
  std::optional<double> scale = 1.0;
  std::optional<MonitorArea> screen = MonitorArea{0, 0, 1920, 1080};
  // An empty string means the call succeeds; a non-empty one makes that call fail with this text
  // after it is still recorded.
  std::string show_error, focus_error, hide_error;
  // Setting this false makes request_exit refuse, which sends Windows on to exit_now.
  bool exit_delivered = true;
  int exit_code = -1;
  bool exited_now = false;

  std::chrono::milliseconds now{0};
  // The multimap keeps timers ordered by due time, and those due at the same time in the order
  // they were added.
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers;

  // Runs, in due order, each timer falling within the step, setting now to its due time first so
  // any timer it schedules is timed from there and still runs if it falls inside the same step;
  // for example, with a timer at 3000 ms, advance(2000ms) runs nothing and a further
  // advance(1000ms) runs it at 3000.
  void advance(std::chrono::milliseconds by) {
    const auto until = now + by;
    while (!timers.empty() && timers.begin()->first <= until) {
      auto it = timers.begin();
      now = it->first;
      auto work = std::move(it->second);
      // Erased before running so the work can add timers without invalidating the iterator.
      timers.erase(it);
      work();
    }
    now = until;
  }

  std::string name(WindowLabel l) { return std::string(shell::label_name(l)); }
  Window& w(WindowLabel l) { return windows[l]; }

  bool exists(WindowLabel l) override { return w(l).exists; }
  Status show(WindowLabel l) override {
    calls.push_back("show " + name(l));
    if (!show_error.empty()) return fail(show_error);
    w(l).visible = true;
    return {};
  }
  Status hide(WindowLabel l) override {
    calls.push_back("hide " + name(l));
    if (!hide_error.empty()) return fail(hide_error);
    w(l).visible = false;
    w(l).focused = false;
    return {};
  }
  Status set_in_taskbar(WindowLabel l, bool listed) override {
    calls.push_back(std::string(listed ? "list " : "unlist ") + name(l));
    w(l).in_taskbar = listed;
    return {};
  }
  Status unminimize(WindowLabel l) override {
    calls.push_back("unminimize " + name(l));
    w(l).minimized = false;
    return {};
  }
  Status focus(WindowLabel l) override {
    calls.push_back("focus " + name(l));
    if (!focus_error.empty()) return fail(focus_error);
    w(l).focused = true;
    return {};
  }
  Status center(WindowLabel l) override {
    calls.push_back("center " + name(l));
    return {};
  }
  Status move_physical(WindowLabel l, Point p) override {
    calls.push_back("move " + name(l));
    w(l).at = p;
    return {};
  }
  std::optional<double> scale_factor(WindowLabel) override { return scale; }
  std::optional<MonitorArea> monitor(WindowLabel) override { return screen; }
  Status start_drag() override {
    calls.push_back("drag");
    return {};
  }
  Status toggle_maximize() override {
    calls.push_back("maximize");
    return {};
  }
  bool request_exit(int code) override {
    calls.push_back("exit " + std::to_string(code));
    if (exit_delivered) exit_code = code;
    return exit_delivered;
  }
  // Throws so the [[noreturn]] promise holds without ending the test process, and the test can
  // catch it.
  [[noreturn]] void exit_now(int code) override {
    exit_code = code;
    exited_now = true;
    throw std::runtime_error("exit_now");
  }
  // Only queued; nothing runs until advance reaches its due time.
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    timers.emplace(now + delay, std::move(work));
  }
};

struct WindowsFixture : ::testing::Test {
  shell::EventBus events;
  bool downloading = false;
  // Windows asks through this lambda each time, so a test can start or end a download by flipping
  // the flag.
  shell::Windows windows{events, [this] { return downloading; }};
  FakeHost host;
  std::vector<std::string> heard;

  void SetUp() override {
    windows.attach(&host);
    events.subscribe([this](const std::string& name, const Json&) { heard.push_back(name); });
    // The main window starts visible, as it would be on launch.
    host.w(WindowLabel::main).visible = true;
  }
  bool card_shown() { return host.w(WindowLabel::tray_status).visible; }
};

// The card is 330 x 118 at scale 1, its scaled size rounded, centred on the pointer and placed 18
// px above it, then clamped into the monitor; at (1000, 1000) and scale 1 that gives x = 1000 -
// 165 = 835 and y = 1000 - 118 - 18 = 864.
TEST(TrayStatusPosition, CentredAboveThePointerScaledAndClamped) {
  struct Case {
    const char* what;
    double x, y;
    std::optional<double> scale;
    std::optional<MonitorArea> monitor;
    Point expected;
  };
  const MonitorArea hd{0, 0, 1920, 1080};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // At scale 1.5 the card is 495 x 177 and the half width 247.5 goes down to 247; at 1.01 it is
  // 333 x 119. Clamping moves a pointer at x 1915 to 1920 - 330 = 1590, a missing monitor skips
  // clamping, and an infinite pointer saturates before the offsets are subtracted.
  const Case cases[] = {
      {"middle of the screen", 1000, 1000, 1.0, hd, {1000 - 165, 1000 - 118 - 18}},
      {"odd width halves down", 1000, 1000, 1.01, hd, {1000 - 333 / 2, 1000 - 119 - 18}},
      {"150 %: 495 x 177", 1000, 1000, 1.5, hd, {1000 - 247, 1000 - 177 - 18}},
      {"scale unreadable reads as 1", 1000, 1000, std::nullopt, hd, {835, 864}},
      {"scale zero reads as 1", 1000, 1000, 0.0, hd, {835, 864}},
      {"scale NaN reads as 1", 1000, 1000, nan, hd, {835, 864}},
      {"pointer at the left edge", 10, 1000, 1.0, hd, {0, 864}},
      {"pointer at the right edge", 1915, 1000, 1.0, hd, {1920 - 330, 864}},
      {"pointer at the top", 500, 20, 1.0, hd, {335, 0}},
      {"monitor smaller than the card", 50, 50, 1.0, MonitorArea{0, 0, 100, 100}, {0, 0}},
      {"second monitor to the right", 1930, 500, 1.0, MonitorArea{1920, 0, 1280, 1024}, {1920, 364}},
      {"monitor at negative origin", -500, -10, 1.0, MonitorArea{-1280, -1024, 1280, 1024}, {-665, -146}},
      {"no monitor known: not clamped", 10, 10, 1.0, std::nullopt, {10 - 165, 10 - 136}},
      {"halves round away from zero", 1000.5, 999.5, 1.0, std::nullopt, {1001 - 165, 1000 - 136}},
      {"negative halves too", -0.5, -0.5, 1.0, std::nullopt, {-1 - 165, -1 - 136}},
      {"NaN pointer counts as 0", nan, nan, 1.0, std::nullopt, {-165, -136}},
      {"huge pointer saturates", inf, 1e300, 1.0, std::nullopt,
       {std::numeric_limits<int>::max() - 165, std::numeric_limits<int>::max() - 136}},
      {"very negative pointer saturates without wrapping", -inf, -1e300, 1.0, std::nullopt,
       {std::numeric_limits<int>::min(), std::numeric_limits<int>::min()}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::tray_status_position(c.x, c.y, c.scale, c.monitor), c.expected) << c.what;
}

// Halves round away from zero, NaN becomes 0, and values outside int saturate at its limits
// instead of wrapping.
TEST(TrayStatusPosition, RoundToInt) {
  EXPECT_EQ(shell::round_to_int(2.5), 3);
  EXPECT_EQ(shell::round_to_int(-2.5), -3);
  EXPECT_EQ(shell::round_to_int(2.4999), 2);
  EXPECT_EQ(shell::round_to_int(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(shell::round_to_int(3e9), std::numeric_limits<int>::max());
  EXPECT_EQ(shell::round_to_int(-3e9), std::numeric_limits<int>::min());
}

TEST_F(WindowsFixture, CloseRequestHidesToTheTrayAndTellsThePage) {
  // true means the close is cancelled: the window is unlisted, then hidden, and the page hears
  // window:close-requested.
  EXPECT_TRUE(windows.on_close_requested(WindowLabel::main));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"unlist main", "hide main"}));
  EXPECT_FALSE(host.w(WindowLabel::main).visible);
  EXPECT_EQ(heard, (std::vector<std::string>{"window:close-requested"}));

  // The page's own close button is the same request; other windows are not handled.
  host.calls.clear();
  EXPECT_EQ(windows.handle_window_message("window:close"), Result<Json>(Json(nullptr)));
  EXPECT_EQ(heard.size(), 2u);
  // A close on the tray card is not handled, returns false and emits nothing.
  EXPECT_FALSE(windows.on_close_requested(WindowLabel::tray_status));
  EXPECT_EQ(heard.size(), 2u);
}

// The close is still cancelled and the page still told even when hiding fails.
TEST_F(WindowsFixture, CloseStillCancelsWhenTheWindowOperationsFail) {
  host.hide_error = "hide failed";
  EXPECT_TRUE(windows.on_close_requested(WindowLabel::main));
  EXPECT_EQ(heard, (std::vector<std::string>{"window:close-requested"}));
}

TEST_F(WindowsFixture, MinimizeThenRestoreBringsTheWindowBackListedAndFocused) {
  ASSERT_TRUE(windows.minimize_to_tray());
  EXPECT_FALSE(host.w(WindowLabel::main).visible);
  EXPECT_FALSE(host.w(WindowLabel::main).in_taskbar);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"unlist main", "hide main"}));

  host.calls.clear();
  host.w(WindowLabel::tray_status).visible = true;
  windows.on_tray_click(shell::TrayButton::left);
  // Restoring always hides the card first, then lists, unminimises, shows and focuses the main
  // window, in that order.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"hide tray-status", "list main", "unminimize main", "show main",
                                                  "focus main"}));
  EXPECT_TRUE(host.w(WindowLabel::main).visible && host.w(WindowLabel::main).focused);
  EXPECT_FALSE(card_shown());

  host.calls.clear();
  // Only the left button restores; other buttons make no host call.
  windows.on_tray_click(shell::TrayButton::other);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(WindowsFixture, ShellErrorsOfShowFocusAndHideReachThePage) {
  host.show_error = "show refused";
  EXPECT_EQ(windows.restore_main_window(), Status(fail("show refused")));
  host.show_error.clear();
  host.focus_error = "focus refused";
  // Show now succeeds, so the error comes from the focus step that follows it.
  EXPECT_EQ(windows.restore_main_window(), Status(fail("focus refused")));
  host.hide_error = "hide refused";
  EXPECT_EQ(windows.minimize_to_tray(), Status(fail("hide refused")));
}

// Commands on a missing main window fail with the launcher's own text, whether the host reports no
// main window or no host was attached at all.
TEST_F(WindowsFixture, WithoutAMainWindowTheCommandsSaySo) {
  host.w(WindowLabel::main).exists = false;
  const Status none = fail("No se encontro la ventana principal.");
  EXPECT_EQ(windows.restore_main_window(), none);
  EXPECT_EQ(windows.minimize_to_tray(), none);
  EXPECT_EQ(windows.handle_window_message("window:start_drag"), Result<Json>(fail(std::string(none.error()))));

  shell::EventBus events;
  shell::Windows headless(events, nullptr);
  EXPECT_EQ(headless.restore_main_window(), none);
  EXPECT_EQ(headless.minimize_to_tray(), none);
  // With no host, hiding the card has nothing to do and does not fail.
  headless.hide_tray_status_window();  // never fails
  headless.on_tray_pointer_over(1, 1);
  // With a null download function and no host, the restore, the hide and the hover still each
  // advance the generation once.
  EXPECT_EQ(headless.hover_generation(), 3u) << "restore, hide and a hover without a download each count";
}

TEST_F(WindowsFixture, SecondInstanceRestoresThenCentres) {
  (void)windows.minimize_to_tray();
  host.calls.clear();
  // A second launch restores the window and then centres it.
  windows.on_second_instance();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"hide tray-status", "list main", "unminimize main", "show main",
                                                  "focus main", "center main"}));
  // A failing restore is ignored and the window is still centred.
  host.calls.clear();
  host.show_error = "x";
  windows.on_second_instance();
  // The restore's show error is ignored; centring still happens.
  EXPECT_EQ(host.calls.back(), "center main");
}

TEST_F(WindowsFixture, WindowMessages) {
  // The page's window messages are answered here.
  EXPECT_EQ(windows.handle_window_message("window:app_version"), Result<Json>(Json("1.1.100")));
  EXPECT_EQ(windows.handle_window_message("window:start_drag"), Result<Json>(Json(nullptr)));
  EXPECT_EQ(windows.handle_window_message("window:toggle_maximize"), Result<Json>(Json(nullptr)));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"drag", "maximize"}));
  // An unknown name with the window: prefix is answered with a not-found error.
  EXPECT_EQ(windows.handle_window_message("window:explode"), Result<Json>(fail("Command window:explode not found")));
  EXPECT_FALSE(windows.handle_window_message("get_config").has_value());
  // Names outside the prefix, or with it in another case, get no result from this handler.
  EXPECT_FALSE(windows.handle_window_message("Window:close").has_value());
}

TEST_F(WindowsFixture, HoverShowsTheCardOnlyDuringADownload) {
  // No download: no show and no timer are scheduled.
  windows.on_tray_pointer_over(1000, 1000);
  EXPECT_FALSE(card_shown());
  EXPECT_TRUE(host.timers.empty());

  downloading = true;
  windows.on_tray_pointer_over(1000, 1000);
  EXPECT_TRUE(card_shown());
  EXPECT_EQ(host.w(WindowLabel::tray_status).at, (Point{835, 864}));
  EXPECT_FALSE(host.w(WindowLabel::tray_status).focused);
  // The card is shown at the computed position without ever taking focus.
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "focus tray-status"), 0);

  // Hovering once the download has ended hides the card.
  downloading = false;
  // A hover after the download has ended hides the card instead of showing it.
  windows.on_tray_pointer_over(1000, 1000);
  EXPECT_FALSE(card_shown());
}

TEST_F(WindowsFixture, AutoHideThreeSecondsAfterTheLastMove) {
  downloading = true;
  windows.on_tray_pointer_over(1000, 1000);
  // The show at 0 ms schedules a hide at 3000; the move at 2000 ms schedules one at 5000.
  host.advance(2000ms);
  windows.on_tray_pointer_over(1010, 1000);  // a move pushes the hide further
  // At 3500 ms the hide due at 3000 has fired but was stale, so the card remains.
  host.advance(1500ms);
  EXPECT_TRUE(card_shown()) << "the first auto-hide is stale";
  host.advance(1499ms);
  EXPECT_TRUE(card_shown());
  // 5000 ms: three seconds after the last move, the card hides.
  host.advance(1ms);
  EXPECT_FALSE(card_shown());
  // Moving again re-shows it.
  windows.on_tray_pointer_over(1010, 1000);
  EXPECT_TRUE(card_shown());
}

TEST_F(WindowsFixture, AHideBetweenTwoShowsMakesTheFirstAutoHideStale) {
  downloading = true;
  // Show at 0 ms (hide due 3000), page hide at 1000, second show at 2000 (hide due 5000).
  windows.on_tray_pointer_over(1000, 1000);
  host.advance(1000ms);
  windows.hide_tray_status_window();  // hide_tray_status from the page
  EXPECT_FALSE(card_shown());
  host.advance(1000ms);
  windows.on_tray_pointer_over(1000, 1000);
  // At 3000 ms the first show's hide fires but the page hide made it stale.
  host.advance(1000ms);  // the first show's 3 s are over: it must not hide the second
  EXPECT_TRUE(card_shown());
  host.advance(1999ms);
  EXPECT_TRUE(card_shown());
  host.advance(1ms);
  EXPECT_FALSE(card_shown());
}

// A leave hides the card 450 ms later, unconditionally.
TEST_F(WindowsFixture, LeavingHidesAfter450msWhateverFollows) {
  downloading = true;
  windows.on_tray_pointer_over(1000, 1000);
  windows.on_tray_pointer_leave();
  host.advance(449ms);
  EXPECT_TRUE(card_shown());
  host.advance(1ms);
  EXPECT_FALSE(card_shown());
  // The leave hide is unconditional: a show after the leave is still hidden by it.
  windows.on_tray_pointer_leave();
  host.advance(200ms);
  windows.on_tray_pointer_over(1000, 1000);
  // The show at 200 ms does not cancel the leave hide, which fires at 450 ms.
  host.advance(250ms);
  EXPECT_FALSE(card_shown());
}

TEST_F(WindowsFixture, EveryShowAndHideCountsAGeneration) {
  downloading = true;
  const auto g0 = windows.hover_generation();
  windows.on_tray_pointer_over(1, 1);
  windows.hide_tray_status_window();
  (void)windows.restore_main_window();
  // The show, the hide and the restore count one generation each.
  EXPECT_EQ(windows.hover_generation(), g0 + 3);
}

// restore shows the main window, unknown items are ignored, and quit requests exit code 0; when
// that request is refused Windows calls exit_now(0), which this host throws from.
TEST_F(WindowsFixture, TrayMenu) {
  (void)windows.minimize_to_tray();
  windows.on_tray_menu("restore");
  EXPECT_TRUE(host.w(WindowLabel::main).visible);
  windows.on_tray_menu("something-else");
  EXPECT_EQ(host.exit_code, -1);
  windows.on_tray_menu("quit");
  EXPECT_EQ(host.exit_code, 0);
  EXPECT_FALSE(host.exited_now);

  host.exit_delivered = false;
  host.exit_code = -1;
  EXPECT_THROW(windows.on_tray_menu("quit"), std::runtime_error);
  EXPECT_TRUE(host.exited_now);
  EXPECT_EQ(host.exit_code, 0);
}

TEST(WindowCommands, TheThreeTrayCommandsAreInTheTable) {
  ironvale::testing::TempDir dir{"windows"};
  // A full App is built from a test context over a temporary folder, so the commands run through
  // the registered table.
  app::App app{ironvale::testing::test_context(dir.path())};
  app::register_commands(app);
  // The headless runner has no windows: the commands answer with the launcher's text.
  EXPECT_EQ(app.bridge.call_and_wait("minimize_to_tray", Json::object()),
            Result<Json>(fail("No se encontro la ventana principal.")));
  EXPECT_EQ(app.bridge.call_and_wait("restore_from_tray", Json::object()),
            Result<Json>(fail("No se encontro la ventana principal.")));
  // Hiding the card needs no host and succeeds with null even here.
  EXPECT_EQ(app.bridge.call_and_wait("hide_tray_status", Json::object()), Result<Json>(Json(nullptr)));

  FakeHost host;
  app.windows.attach(&host);
  EXPECT_EQ(app.bridge.call_and_wait("minimize_to_tray", Json::object()), Result<Json>(Json(nullptr)));
  EXPECT_FALSE(host.w(WindowLabel::main).visible);
  EXPECT_EQ(app.bridge.call_and_wait("restore_from_tray", Json::object()), Result<Json>(Json(nullptr)));
  EXPECT_TRUE(host.w(WindowLabel::main).visible);
  // Detached because host is declared after app and is destroyed first, which would leave app
  // pointing at it.
  app.windows.attach(nullptr);
}

}  // namespace
}  // namespace ironvale
