// The automatic login's run against a scripted desktop: the log lines, what reaches the login
// field, and the order of the key events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "launch/driver_fake.h"

namespace ironvale::testing {
namespace {

using Lines = std::vector<std::string>;

// Default script: the window shows at once, the client writes GlueXML.log at 100 ms, and the first
// Enter with the right password connects.
struct DriverRig {
  FakeClock clock;
  FakeDesktop desktop{clock};
  launch::DriverTiming timing;
  std::string username = "jugador";
  std::string password = "Clave1!";
  std::string game = "wotlk";
  Lines lines;

  DriverRig() {
    desktop.expected_password = password;
    desktop.writes.emplace_back("GlueXML.log", 100ms);
  }

  // Copies the password again because tests change it after construction. The username and
  // password go in by pointer, so they must outlive the run, which the rig members do.
  bool run() {
    desktop.expected_password = password;
    launch::Driver driver{desktop, clock, timing, [this](std::string_view m) { lines.emplace_back(m); }};
    // The client counts as running until the script sets closed.
    const launch::DriverInput input{desktop.pid, [this] { return !desktop.closed; }, &username, &password,
                                    fs::path("juego"), game};
    return launch::run_autologin(driver, input);
  }

  // Counts exact matches only.
  std::size_t count(std::string_view line) const { return std::count(lines.begin(), lines.end(), line); }
};

// The four lines that open every run whose window is found and focused; window_text prints the
// window id in lowercase hex.
const Lines kStart = {"proceso 4242 lanzado, iniciando autologin", "esperando ventana del WoW (timeout 25s)...",
                      "ventana encontrada (hwnd=0x1a2b)", "foco en ventana OK"};

Lines with_start(std::initializer_list<std::string> rest) {
  Lines out = kStart;
  out.insert(out.end(), rest);
  return out;
}

TEST(Driver, SuccessWritesTheWholeSequenceAndTypesThePasswordOnce) {
  DriverRig rig;
  EXPECT_TRUE(rig.run());
  EXPECT_EQ(rig.lines, with_start({"senal: GlueXML.log escrito (login renderizado)",
                                   "login UI listo y estable con foco; iniciando tipeo", "(evento) tipeando password",
                                   "conexion detectada", "finalizado OK"}));
  // One submission, because the first attempt connects.
  EXPECT_EQ(rig.desktop.submitted, Lines{"Clave1!"});
  EXPECT_EQ(rig.desktop.watch_begun, 0);  // found by the first enumeration
  // No log line may carry the password.
  for (const auto& line : rig.lines) EXPECT_EQ(line.find("Clave1!"), std::string::npos) << line;
}

TEST(Driver, ReadinessComesFromTheSignalTheEarlierWriteOrAStableWindow) {
  struct Case {
    const char* name;
    std::string game;
    bool logs;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> writes;
    std::optional<std::int64_t> gluexml_time;
    int unstable;
    std::string ready_line;
  };
  // The signal cases keep the window moving for a million passes, so only the Logs write can make
  // them ready. A file time of 1'000 equals start_file_time and counts as already written. A time
  // of 999 is before the start and falls back to stability, as does pandaria, which watches gx.log
  // and ignores the time of GlueXML.log.
  const Case cases[] = {
      {"signal", "wotlk", true, {{"GLUEXML.LOG", 2s}}, std::nullopt, 1'000'000,
       "senal: GlueXML.log escrito (login renderizado)"},
      {"pandaria signal", "pandaria", true, {{"gx.log", 1s}}, std::nullopt, 1'000'000,
       "senal: gx.log escrito (login renderizado)"},
      {"written since the start", "cata", true, {}, 1'000, 0, "senal: GlueXML.log ya escrito (login renderizado)"},
      {"pandaria ignores GlueXML.log", "pandaria", true, {}, 5'000, 0, "login UI estable tras 0.2s"},
      {"written before the start", "cata", true, {}, 999, 0, "login UI estable tras 0.2s"},
      {"no Logs folder", "wotlk", false, {}, std::nullopt, 0, "login UI estable tras 0.1s"},
      {"window still moving", "wotlk", false, {}, std::nullopt, 3, "login UI estable tras 0.5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.game = c.game;
    rig.desktop.logs = c.logs;
    rig.desktop.writes = c.writes;
    rig.desktop.gluexml_time = c.gluexml_time;
    rig.desktop.unstable_passes = c.unstable;
    rig.desktop.connect_on_enter = 0;  // one attempt is enough to see the readiness line
    // A 1 ms safety limit ends the run soon after its first attempt.
    rig.timing.safety = 1ms;
    rig.run();
    ASSERT_GT(rig.lines.size(), 5u);
    // Index 4 is the first line after the four lines of kStart.
    EXPECT_EQ(rig.lines[4], c.ready_line);
    EXPECT_EQ(rig.lines[5], "login UI listo y estable con foco; iniciando tipeo");
  }
}

TEST(Driver, NoWindowWithinTheLimitEndsTheRun) {
  DriverRig rig;
  rig.desktop.shows_at = std::nullopt;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines, (Lines{"proceso 4242 lanzado, iniciando autologin", "esperando ventana del WoW (timeout 25s)...",
                              "ERROR: No se pudo encontrar la ventana de WoW."}));
  // The run waits out the full 25 s window limit and stops within 120 ms after it.
  EXPECT_GE(rig.clock.elapsed, 25s);
  EXPECT_LT(rig.clock.elapsed, 25s + 120ms);
  // Enumeration failed, so the window events were watched, and the watch was ended once.
  EXPECT_EQ(rig.desktop.watch_begun, 1);
  EXPECT_EQ(rig.desktop.watch_ended, 1);
  // With no window there is no focus attempt and no key.
  EXPECT_TRUE(rig.desktop.events.empty());
}

TEST(Driver, AWindowShownLateIsTakenFromTheWindowEvents) {
  DriverRig rig;
  rig.desktop.shows_at = 10s;
  rig.desktop.only_by_watch = true;
  // The write comes after the window, so the readiness wait can still see it.
  rig.desktop.writes = {{"GlueXML.log", 11s}};
  EXPECT_TRUE(rig.run());
  EXPECT_EQ(rig.lines[2], "ventana encontrada (hwnd=0x1a2b)");
  EXPECT_EQ(rig.desktop.watch_begun, 1);
  EXPECT_EQ(rig.desktop.watch_ended, 1);
  EXPECT_EQ(rig.desktop.submitted, Lines{"Clave1!"});
}

TEST(Driver, WindowAtTheLimitIsTooLate) {
  DriverRig rig;
  // A window shown 200 ms after the 25 s limit is not enough.
  rig.desktop.shows_at = 25s + 200ms;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: No se pudo encontrar la ventana de WoW.");
}

TEST(Driver, FocusAttemptsPauseLongerEachTimeAndPressAltBeforeEach) {
  DriverRig rig;
  rig.desktop.refuse_focus = -1;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: No se pudo enfocar la ventana de WoW.");
  // The three start lines up to "ventana encontrada", then the error.
  EXPECT_EQ(rig.lines.size(), 4u);
  using ms = std::chrono::milliseconds;
  // 0 + 400 + 1200 + 2000 = 3.6 s, then 5.6 s passes the 5 s limit.
  EXPECT_EQ(rig.clock.sleeps, (std::vector<ms>{0ms, 400ms, 1200ms, 2000ms, 2000ms}));
  // Every attempt presses and releases Alt before asking for the foreground.
  const Lines attempt = {"down alt", "up alt", "focus"};
  Lines expected;
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
  EXPECT_EQ(rig.desktop.events, expected);
}

TEST(Driver, FocusWonOnALaterAttemptGoesOn) {
  DriverRig rig;
  // Two refusals, then the third attempt wins.
  rig.desktop.refuse_focus = 2;
  EXPECT_TRUE(rig.run());
  EXPECT_EQ(rig.lines[3], "foco en ventana OK");
}

TEST(Driver, FocusLostForGoodMidPasswordCancelsAndTypesNothingMore) {
  DriverRig rig;
  rig.password = "abcdefgh";
  // Focus moves away right after the third key, and every refocus is refused.
  rig.desktop.steal_after = 3;
  rig.desktop.steal_for_good = true;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: El cliente de WoW se cerro o perdio el foco; AutoLogin cancelado.");
  EXPECT_EQ(rig.lines[rig.lines.size() - 2], "(evento) tipeando password");
  EXPECT_EQ(rig.desktop.field, "abc");
  const Lines keys = rig.desktop.keys();
  // After the third letter only the refocus's own Alt presses follow; no letter and no Enter.
  const auto third = std::find(keys.begin(), keys.end(), "press C");
  ASSERT_NE(third, keys.end());
  for (auto it = third + 1; it != keys.end(); ++it) EXPECT_TRUE(*it == "down alt" || *it == "up alt") << *it;
  EXPECT_TRUE(rig.desktop.submitted.empty());
}

TEST(Driver, FocusTakenBackWithinTheCheckLetsTypingGoOn) {
  DriverRig rig;
  rig.password = "abcdefgh";
  // Without steal_for_good, the refocus wins the window back and typing resumes where it stopped.
  rig.desktop.steal_after = 3;
  EXPECT_TRUE(rig.run());
  // Exactly one full password: no letter was lost or doubled.
  EXPECT_EQ(rig.desktop.submitted, Lines{"abcdefgh"});
}

TEST(Driver, ClientClosedDuringTheFirstReadinessWaitRunsIntoItsLimit) {
  DriverRig rig;
  rig.desktop.writes.clear();
  rig.desktop.unstable_passes = 1'000'000;
  // A short first readiness limit; with Logs off and a window that never settles, only that limit
  // can end the wait.
  rig.timing.ready_first = 2s;
  rig.desktop.logs = false;
  // Closed as soon as the wait begins: the window fails its tests on every pass.
  launch::Driver driver{rig.desktop, rig.clock, rig.timing, [&](std::string_view m) {
                          rig.lines.emplace_back(m);
                          if (m == "foco en ventana OK") rig.desktop.closed = true;
                        }};
  const launch::DriverInput input{rig.desktop.pid, [&] { return !rig.desktop.closed; }, &rig.username, &rig.password,
                                  fs::path("juego"), rig.game};
  EXPECT_FALSE(launch::run_autologin(driver, input));
  EXPECT_EQ(rig.lines.back(), "ERROR: La ventana de login de WoW no estuvo estable para AutoLogin.");
  // Nothing is typed into a closed client.
  EXPECT_TRUE(rig.desktop.submitted.empty());
}

TEST(Driver, WithoutLogsEveryAttemptRetypesUntilTheSafetyLimit) {
  DriverRig rig;
  // With no Logs folder, connection.log is never seen, so every attempt counts as failed.
  rig.desktop.logs = false;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: AutoLogin no pudo conectar dentro del tiempo de seguridad.");
  const auto attempts = rig.count("(evento) tipeando password");
  EXPECT_GT(attempts, 5u);
  EXPECT_EQ(rig.count("sin conexion; esperando estabilidad para reintentar"), attempts);
  EXPECT_EQ(rig.desktop.submitted, Lines(attempts, "Clave1!"));  // the field is cleared before each retry
  EXPECT_EQ(rig.count("conexion detectada"), 0u);
  for (const auto& line : rig.lines) EXPECT_EQ(line.find("senal"), std::string::npos);
  // The retries go on for at least 45 s of virtual time.
  EXPECT_GE(rig.clock.elapsed, 45s);
}

TEST(Driver, ARetryThatConnectsEndsWell) {
  DriverRig rig;
  // The first Enter does not connect; the second one does.
  rig.desktop.connect_on_enter = 2;
  // 2'000 is past start_file_time 1'000, so readiness comes from the file time on both attempts,
  // ahead of the default 100 ms write.
  rig.desktop.gluexml_time = 2'000;
  EXPECT_TRUE(rig.run());
  EXPECT_EQ(rig.lines, with_start({"senal: GlueXML.log ya escrito (login renderizado)",
                                   "login UI listo y estable con foco; iniciando tipeo", "(evento) tipeando password",
                                   "sin conexion; esperando estabilidad para reintentar",
                                   "senal: GlueXML.log ya escrito (login renderizado)", "(evento) tipeando password",
                                   "conexion detectada", "finalizado OK"}));
  EXPECT_EQ(rig.desktop.submitted, (Lines{"Clave1!", "Clave1!"}));
}

TEST(Driver, ARetryWhoseScreenDoesNotSettleFails) {
  DriverRig rig;
  rig.desktop.connect_on_enter = 0;
  // The first readiness uses the 100 ms GlueXML.log write. That write is reported only once, so
  // the retry must rely on stability, which never comes.
  rig.desktop.unstable_passes = 1'000'000;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: La ventana de login no quedo estable para reintentar.");
}

TEST(Driver, PandariaFallbackClicksTheAccountFieldThenThePasswordField) {
  DriverRig rig;
  rig.game = "pandaria";
  rig.desktop.writes = {{"gx.log", 100ms}};
  // The fallback is used on retries only, and the second Enter connects.
  rig.desktop.connect_on_enter = 2;
  // The capital J checks that Shift goes around the first letter of the user name.
  rig.username = "Jugador";
  rig.password = "pw";
  EXPECT_TRUE(rig.run());
  EXPECT_EQ(rig.count("(fallback) tipeando usuario"), 1u);
  const auto fallback = std::find(rig.lines.begin(), rig.lines.end(), "(fallback) tipeando usuario");
  EXPECT_EQ(*(fallback + 1), "(evento) tipeando password");

  const Lines keys = rig.desktop.keys();
  // Everything after the first Enter belongs to the second attempt.
  const auto second_try = std::find(keys.begin(), keys.end(), "press enter") + 1;
  // Client area 108..892 x 130..690: centre x 500, 0.515 and 0.605 of 560 below 130.
  const Lines expected = {"move 500,418", "click", "move 5,7",  // account field, cursor back
                          "down ctrl", "press A", "up ctrl", "press del",
                          "down shift", "press J", "up shift", "press U", "press G", "press A", "press D", "press O",
                          "press R",
                          "move 500,468", "click", "move 5,7",
                          "down ctrl", "press A", "up ctrl", "press del",
                          "press P", "press W", "press enter"};
  EXPECT_EQ(Lines(second_try, keys.end()), expected);
  // The cursor ends where it started.
  EXPECT_EQ(rig.desktop.cursor_at, (ScreenPoint{5, 7}));
}

TEST(Driver, PandariaKeepsTheFallbackForEveryLaterAttempt) {
  DriverRig rig;
  rig.game = "pandaria";
  rig.desktop.writes = {{"gx.log", 100ms}};
  // Connection comes on the fourth Enter: after the first plain attempt come three retries, each
  // one using the fallback.
  rig.desktop.connect_on_enter = 4;
  EXPECT_TRUE(rig.run());
  EXPECT_EQ(rig.count("(fallback) tipeando usuario"), 3u);
  EXPECT_EQ(rig.count("(evento) tipeando password"), 4u);
}

TEST(Driver, LayoutModifiersArePressedAroundTheKeyAndReleasedInReverse) {
  struct Case {
    std::string text;
    Lines keys;
  };
  // Plain keys are pressed alone, while modifiers go down before the key and come up in reverse
  // order. Characters with no layout key go through send_unicode, and an empty password types
  // nothing before Enter.
  const Case cases[] = {
      {"a", {"press A"}},
      {"A", {"down shift", "press A", "up shift"}},
      {"@", {"down ctrl", "down alt", "press 2", "up alt", "up ctrl"}},
      {"\xE2\x82\xAC", {"unicode U+20AC"}},           // no key in the layout
      {"\xF0\x9F\x98\x80", {"unicode U+1F600"}},      // beyond U+FFFF
      {"\xFF", {"unicode U+FFFD"}},                   // a broken byte stays one character
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DriverRig rig;
    rig.password = c.text;
    rig.run();
    const Lines keys = rig.desktop.keys();
    // Skip the first focus's Alt press; stop at Enter.
    const auto begin = keys.begin() + 2;
    const auto end = std::find(begin, keys.end(), "press enter");
    EXPECT_EQ(Lines(begin, end), c.keys);
  }
}

TEST(Driver, KeyFailuresEndTheRunWithTheirTextAfterReleasingTheModifiers) {
  struct Case {
    const char* name;
    std::string password;
    std::function<void(FakeDesktop&)> script;
    std::string error;
    Lines tail;  // the last key events
  };
  // Each case checks the error text and the last key events. A key without a scan code fails
  // before anything is sent, so the tail is only the focus's Alt, or a Shift already down being
  // released again. A refused release leaves the press last, because the fake records nothing for
  // a refused key. Under Ctrl+Alt both modifiers are still released, in reverse order. The number
  // in a scan code error is the virtual key in decimal, for example 65 for 'A'.
  const Case cases[] = {
      {"no scan code for Enter", "a", [](FakeDesktop& d) { d.without_scan_code = {platform::vk::enter}; },
       "No se pudo resolver scancode para tecla 13.", {"press A"}},
      {"no scan code for Shift", "A", [](FakeDesktop& d) { d.without_scan_code = {platform::vk::shift}; },
       "No se pudo resolver scancode para tecla 16.", {"up alt"}},
      {"Shift refused", "A", [](FakeDesktop& d) { d.fail_down = platform::vk::shift; }, "SendInput key down: denegado",
       {"up alt"}},
      {"Shift release refused", "A", [](FakeDesktop& d) { d.fail_up = platform::vk::shift; },
       "SendInput key up: denegado", {"down shift", "press A"}},
      {"key refused under Ctrl+Alt", "@", [](FakeDesktop& d) { d.fail_press = '2'; }, "SendInput: denegado",
       {"down ctrl", "down alt", "up alt", "up ctrl"}},
      {"key without scan code under Shift", "A", [](FakeDesktop& d) { d.without_scan_code = {'A'}; },
       "No se pudo resolver scancode para tecla 65.", {"down shift", "up shift"}},
      {"Unicode refused", "\xE2\x82\xAC", [](FakeDesktop& d) { d.fail_unicode = true; },
       "SendInput unicode: denegado", {"up alt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverRig rig;
    rig.password = c.password;
    c.script(rig.desktop);
    EXPECT_FALSE(rig.run());
    EXPECT_EQ(rig.lines.back(), "ERROR: " + c.error);
    const Lines keys = rig.desktop.keys();
    ASSERT_GE(keys.size(), c.tail.size());
    EXPECT_EQ(Lines(keys.end() - c.tail.size(), keys.end()), c.tail);
  }
}

TEST(Driver, AFailedClickPutsTheCursorBackAndEndsTheRun) {
  DriverRig rig;
  rig.game = "pandaria";
  rig.desktop.writes = {{"gx.log", 100ms}};
  rig.desktop.connect_on_enter = 2;
  // The fallback's click fails on the second attempt.
  rig.desktop.fail_click = true;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: SendInput: denegado");
  // The cursor is put back even though the click failed.
  EXPECT_EQ(rig.desktop.cursor_at, (ScreenPoint{5, 7}));
}

TEST(Driver, AQuittingApplicationEndsTheRunAtItsNextStep) {
  DriverRig rig;
  rig.desktop.shows_at = std::nullopt;
  // The clock reports a stop from 1 s of virtual time, while the run is still waiting for the
  // window.
  rig.clock.stop_at = 1s;
  EXPECT_FALSE(rig.run());
  EXPECT_EQ(rig.lines.back(), "ERROR: AutoLogin detenido: el launcher se esta cerrando.");
  // The run ends well before the 25 s window limit.
  EXPECT_LT(rig.clock.elapsed, 2s);
}

TEST(Driver, WindowTextAndClickHeightConversions) {
  // Lowercase hex after 0x, with no padding, up to the full 64 bits.
  EXPECT_EQ(launch::window_text(0x1A2B), "0x1a2b");
  EXPECT_EQ(launch::window_text(0x10), "0x10");
  EXPECT_EQ(launch::window_text(0xFFFFFFFFFFFFFFFFull), "0xffffffffffffffff");

  struct Case {
    double fraction;
    std::int64_t height, expected;
  };
  // The product drops its fraction (0.5 × 1 gives 0). NaN gives 0, and products beyond the 32-bit
  // range, infinity included, clamp to its limits.
  const Case cases[] = {
      {0.515, 600, 309},
      {0.605, 600, 363},
      {0.5, 1, 0},
      {std::nan(""), 600, 0},
      {1e300, 600, std::numeric_limits<std::int32_t>::max()},
      {-1e300, 600, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::infinity(), 1, std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::scaled_height(c.fraction, c.height), c.expected) << c.fraction;
}

}  // namespace
}  // namespace ironvale::testing
