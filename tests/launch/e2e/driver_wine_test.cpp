// The automatic login with the real Windows desktop against the client stand-in, under Wine on
// a private X display (wine_desktop.sh sets both up). The stand-in records what reached it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "launch/driver.h"
#include "support/temp_dir.h"

namespace ironvale::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Runs the driver on the wall clock: now and sleep go to steady_clock and the current thread, and
// stop_requested always answers false, so these tests never ask the driver to stop early.
class RealClock : public launch::DriverClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
  bool stop_requested() override { return false; }
};

fs::path standin_exe() {
  const char* path = std::getenv("IRONVALE_STANDIN_EXE");
  return path ? path_from_utf8(path) : fs::path();
}

// One stand-in client in a folder of its own, started as the launcher starts a client.
class Client {
 public:
  // Order matters here. The executable and standin.json are in the folder before the process
  // starts. Config.wtf gets a prefilled account name only when one is given. The process starts
  // with the folder as its working directory and the quoted executable path as its command line. A
  // failed start is recorded as a test failure, but the object still exists.
  explicit Client(const json& settings, const std::string& account = {}) {
    fs::copy_file(standin_exe(), dir_ / "Wow.exe");
    write_text(dir_ / "standin.json", settings.dump());
    if (!account.empty()) write_text(dir_ / "WTF" / "Config.wtf", "SET accountName \"" + account + "\"\n");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + (dir_ / "Wow.exe").wstring() + L"\"";
    // CreateProcessW may write into its command-line argument, which is why the command is a
    // mutable wstring passed through data() rather than a literal.
    if (!CreateProcessW((dir_ / "Wow.exe").c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir_.path().c_str(), &startup, &process_))
      ADD_FAILURE() << "the stand-in did not start: " << GetLastError();
    // Only the process handle is kept; the thread handle is closed at once because nothing here
    // uses it.
    CloseHandle(process_.hThread);
  }
  // Terminates the client if the test left it running and waits up to 5 s for it to go. The
  // TempDir member is destroyed only after this body, so the folder is removed after the process
  // has ended.
  ~Client() {
    if (process_.hProcess) {
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
    }
  }

  std::uint32_t pid() const { return process_.dwProcessId; }
  // The player closes the client.
  void close() {
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  // True only while the exit code reads STILL_ACTIVE; a failed query counts as not alive.
  bool alive() const {
    DWORD code = 0;
    return GetExitCodeProcess(process_.hProcess, &code) && code == STILL_ACTIVE;
  }
  const fs::path& folder() const { return dir_.path(); }

  // What the run wrote and what reached the client, for a failure's message.
  std::string story(const Lines& lines) const {
    std::string out = "--- log\n";
    for (const auto& line : lines) out += line + "\n";
    return out + "--- stand-in\n" + read_text(dir_ / "standin-events.jsonl");
  }

  // Reads the JSON-lines record afresh on each call and keeps only the objects whose "event" field
  // equals kind. parse with exceptions off yields a discarded value, not an object, for a bad
  // line, so a half-written last line is skipped instead of throwing.
  std::vector<json> events(std::string_view kind) const {
    std::vector<json> out;
    std::ifstream in(dir_ / "standin-events.jsonl");
    for (std::string line; std::getline(in, line);) {
      const json event = json::parse(line, nullptr, false);
      if (event.is_object() && event.value("event", "") == kind) out.push_back(event);
    }
    return out;
  }

 private:
  TempDir dir_{"standin"};
  PROCESS_INFORMATION process_{};
};

// ok is run_autologin's answer; lines holds every message the driver logged, in order.
struct Outcome {
  bool ok;
  Lines lines;
};

// Opens the client desktop, builds a Driver on the real clock whose log callback appends to
// outcome.lines, and runs one automatic login for the client's pid, folder and game. The liveness
// check asks the client process itself. user and password go in by address, so they must outlive
// the call.
Outcome drive(const Client& client, const std::string& game, const std::string& user, const std::string& password,
              launch::DriverTiming timing = {}) {
  auto desktop = platform::open_client_desktop();
  EXPECT_TRUE(desktop.has_value());
  RealClock clock;
  Outcome outcome{false, {}};
  launch::Driver driver{**desktop, clock, timing, [&](std::string_view m) { outcome.lines.emplace_back(m); }};
  const launch::DriverInput input{client.pid(), [&] { return client.alive(); }, &user, &password, client.folder(), game};
  outcome.ok = launch::run_autologin(driver, input);
  return outcome;
}

// Accepts any of three readiness messages: the signal file written, the signal file already
// written, or the login screen judged stable after some time. Which one appears depends on timing,
// so the tests do not pin it.
bool is_ready_line(const std::string& line, const std::string& signal) {
  return line == "senal: " + signal + " escrito (login renderizado)" ||
         line == "senal: " + signal + " ya escrito (login renderizado)" || starts_with(line, "login UI estable tras ");
}

// Shift on the layout, no key on the layout, and beyond U+FFFF.
const std::string kPassword = "Pa\xC3\xB1o!\xE2\x82\xAC z\xF0\x9F\x98\x80";

TEST(DriverUnderWine, TypesAPasswordWithShiftUnicodeAndSurrogatesAndSeesTheConnection) {
  Client client(json{{"expected_password", kPassword}}, "jugador");
  const Outcome outcome = drive(client, "wotlk", "jugador", kPassword);
  ASSERT_TRUE(outcome.ok) << client.story(outcome.lines);
  ASSERT_EQ(outcome.lines.size(), 9u) << client.story(outcome.lines);
  EXPECT_EQ(outcome.lines[0], "proceso " + std::to_string(client.pid()) + " lanzado, iniciando autologin");
  EXPECT_EQ(outcome.lines[1], "esperando ventana del WoW (timeout 25s)...");
  const auto window = client.events("window");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(outcome.lines[2], "ventana encontrada (hwnd=" + window[0]["hwnd"].get<std::string>() + ")");
  EXPECT_EQ(outcome.lines[3], "foco en ventana OK");
  EXPECT_TRUE(is_ready_line(outcome.lines[4], "GlueXML.log")) << outcome.lines[4];
  EXPECT_EQ(Lines(outcome.lines.begin() + 5, outcome.lines.end()),
            (Lines{"login UI listo y estable con foco; iniciando tipeo", "(evento) tipeando password", "conexion detectada",
                   "finalizado OK"}));
  const auto enters = client.events("enter");
  ASSERT_EQ(enters.size(), 1u);
  EXPECT_EQ(enters[0]["password"], kPassword);
  EXPECT_EQ(enters[0]["connects"], true);
  // The letters came as scan-code keys, the euro sign and the emoji as Unicode events.
  std::string by_unicode;
  // Gathers the text of the characters that arrived as Unicode events. The four-byte sequence must
  // be among them, while 'P' must not, because it went as a key press.
  for (const auto& c : client.events("char"))
    if (c["source"] == "unicode") by_unicode += c["text"].get<std::string>();
  EXPECT_NE(by_unicode.find("\xF0\x9F\x98\x80"), std::string::npos);
  EXPECT_EQ(by_unicode.find('P'), std::string::npos);
}

// The signal file is gx.log, and the preset account "otro" differs from the expected "Jugador".
// With connect_from_enter at 2, the run takes two Enters: the first one still carries the preset
// account. The driver must click the account and password fields and log the fallback account
// typing once.
TEST(DriverUnderWine, PandariaFallbackClicksBothFieldsAndTypesTheAccount) {
  Client client(json{{"signal_file", "gx.log"},
                 {"expected_password", "Clave9"},
                 {"expected_account", "Jugador"},
                 {"connect_from_enter", 2}},
                "otro");
  const Outcome outcome = drive(client, "pandaria", "Jugador", "Clave9");
  ASSERT_TRUE(outcome.ok) << client.story(outcome.lines);
  EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(), "(fallback) tipeando usuario"), 1)
      << client.story(outcome.lines);
  const auto clicks = client.events("click");
  ASSERT_EQ(clicks.size(), 2u) << client.story(outcome.lines);
  // Click positions are checked as fractions of the client height, with a tolerance of one pixel.
  // At a height of 600 that is 1/600, about 0.0017, so the account click must land between about
  // 0.5133 and 0.5167.
  const double height = clicks[0]["client_height"].get<double>();
  EXPECT_NEAR(clicks[0]["fraction"].get<double>(), 0.515, 1.0 / height);
  EXPECT_NEAR(clicks[1]["fraction"].get<double>(), 0.605, 1.0 / height);
  EXPECT_EQ(clicks[0]["field"], "account");
  EXPECT_EQ(clicks[1]["field"], "password");
  const auto enters = client.events("enter");
  ASSERT_EQ(enters.size(), 2u);
  EXPECT_EQ(enters[0]["account"], "otro");  // the first attempt types the password only
  EXPECT_EQ(enters[1]["account"], "Jugador");
  EXPECT_EQ(enters[1]["password"], "Clave9");
}

// Another window takes the foreground after three typed characters. The run must fail with the
// closed-or-lost-focus error, the theft must be recorded once, and no Enter may reach the client.
TEST(DriverUnderWine, FocusTakenMidPasswordCancelsAndNothingMoreIsTyped) {
  Client client(json{{"expected_password", "abcdefgh"}, {"steal_focus_after_chars", 3}}, "jugador");
  const Outcome outcome = drive(client, "cata", "jugador", "abcdefgh");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.lines.back(), "ERROR: El cliente de WoW se cerro o perdio el foco; AutoLogin cancelado.");
  EXPECT_EQ(client.events("focus_given_away").size(), 1u);
  // The other window takes the foreground back only after it has lost it, so a refocus can win
  // for a moment and a key sent in that moment lands wherever the foreground then is; the
  // password is never completed and never sent.
  const auto chars = client.events("char").size();
  // At least the three characters typed before the theft arrive, and fewer than all eight of
  // abcdefgh.
  EXPECT_GE(chars, 3u);
  EXPECT_LT(chars, 8u) << client.story(outcome.lines);
  EXPECT_TRUE(client.events("enter").empty()) << client.story(outcome.lines);
}

// Each case is in its own block, so the first client is terminated by its destructor before the
// second one starts.
TEST(DriverUnderWine, ALateWindowIsFoundAndNoWindowEndsTheRun) {
  {
    // The window appears 1.5 s late, which the run must still find and finish.
    Client client(json{{"window_delay_ms", 1500}, {"expected_password", "x1"}}, "jugador");
    const Outcome outcome = drive(client, "wotlk", "jugador", "x1");
    EXPECT_TRUE(outcome.ok) << client.story(outcome.lines);
  }
  {
    // With no window at all and a 1.5 s window limit, the run must fail with the not-found error.
    // It must not return before the limit has passed, and it must leave the client running.
    Client client(json{{"no_window", true}});
    launch::DriverTiming timing;
    timing.window_limit = 1500ms;
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = drive(client, "wotlk", "jugador", "x1", timing);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.lines.back(), "ERROR: No se pudo encontrar la ventana de WoW.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(client.alive());  // a failure never touches the client
  }
}

TEST(DriverUnderWine, AClientClosedDuringTheReadinessWaitRunsIntoItsLimit) {
  Client client(json{{"signal_file", ""}}, "jugador");
  auto desktop = platform::open_client_desktop();
  ASSERT_TRUE(desktop.has_value());
  RealClock clock;
  launch::DriverTiming timing;
  timing.ready_first = 2s;
  Lines lines;
  launch::Driver driver{**desktop, clock, timing, [&](std::string_view m) {
                          lines.emplace_back(m);
                          // The callback runs inside the driver, so this close happens
                          // synchronously, right after the focus step is logged and before the
                          // readiness wait.
                          if (m == "foco en ventana OK") client.close();
                        }};
  const std::string user = "jugador", password = "x1";
  const launch::DriverInput input{client.pid(), [&] { return client.alive(); }, &user, &password, client.folder(),
                                  "wotlk"};
  EXPECT_FALSE(launch::run_autologin(driver, input));
  EXPECT_EQ(lines.back(), "ERROR: La ventana de login de WoW no estuvo estable para AutoLogin.") << client.story(lines);
  EXPECT_EQ(client.events("started").size(), 1u) << "never started again";
}

TEST(DesktopUnderWine, TheLogsWatcherSeesAWriteMadeBeforeTheWaitAndBetweenWaits) {
  // The client can write connection.log while the Enter key is still on its way, before the
  // driver starts waiting; and the ready check waits in short slices with gaps between them.
  auto desktop = platform::open_client_desktop();
  ASSERT_TRUE(desktop.has_value());
  TempDir dir{"watch"};
  const fs::path logs = dir / "Logs";
  fs::create_directories(logs);
  EXPECT_EQ((*desktop)->open_logs_watcher(dir / "missing"), nullptr);
  {
    auto watcher = (*desktop)->open_logs_watcher(logs);
    ASSERT_TRUE(watcher);
    write_text(logs / "Connection.LOG", "up");
    EXPECT_TRUE(watcher->wait_for_file_write("connection.log", 2s));
  }
  {
    auto watcher = (*desktop)->open_logs_watcher(logs);
    ASSERT_TRUE(watcher);
    EXPECT_FALSE(watcher->wait_for_file_write("gx.log", 50ms));
    write_text(logs / "other.log", "x");
    write_text(logs / "gx.log", "drawn");
    bool seen = false;
    // Forty slices of 50 ms give the write up to 2 s to be noticed across the gaps between waits.
    for (int slice = 0; slice < 40 && !seen; ++slice) seen = watcher->wait_for_file_write("gx.log", 50ms);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace ironvale::testing
