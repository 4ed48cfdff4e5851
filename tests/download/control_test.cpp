// The flags, the control commands and start_download's checks, through the bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/text.h"
#include "fake_http.h"
#include "settings/paths.h"
#include "app/app.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::FakeHttpClient;
using testing::ScriptedAnswer;

// Walks DownloadFlags through its states on one thread. With no job, pause and cancel fail and
// resume reports that nothing is running. try_start succeeds once and refuses a second start.
// After pause and then cancel, wait_if_paused returns the cancel error at once instead of
// blocking. end_job then clears running, active and paused, so a later pause fails again.
TEST(DownloadFlags, WaitPointObeysPauseResumeAndCancel) {
  download::DownloadFlags flags;
  EXPECT_FALSE(flags.pause());
  EXPECT_EQ(flags.resume().error(), "No hay ninguna descarga en curso.");
  EXPECT_FALSE(flags.cancel());
  ASSERT_TRUE(flags.try_start());
  EXPECT_FALSE(flags.try_start());
  flags.begin_job();
  EXPECT_TRUE(flags.active());
  EXPECT_TRUE(flags.wait_if_paused());
  EXPECT_TRUE(flags.resume());  // without a pause: nothing changes
  EXPECT_TRUE(flags.wait_if_paused());
  ASSERT_TRUE(flags.pause());
  ASSERT_TRUE(flags.cancel());  // cancel wins over pause
  EXPECT_EQ(flags.wait_if_paused().error(), "Descarga cancelada por el usuario.");
  flags.end_job();
  EXPECT_FALSE(flags.running());
  EXPECT_FALSE(flags.active());
  EXPECT_FALSE(flags.paused());
  EXPECT_FALSE(flags.pause());
}

// Races a waiter against resume 2000 times. Each round pauses, starts wait_if_paused on another
// thread, then resumes at once. The resume may land before the waiter checks the flag, between
// that check and the wait, or during the wait. Each waiter must finish within 10 s with success; a
// hang means a resume was lost in that window.
TEST(DownloadFlags, NoResumeIsLostBetweenTheCheckAndTheWait) {
  download::DownloadFlags flags;
  ASSERT_TRUE(flags.try_start());
  flags.begin_job();
  for (int round = 0; round < 2000; ++round) {
    ASSERT_TRUE(flags.pause());
    // launch::async puts the wait on its own thread, so the resume below really races it.
    auto waiter = std::async(std::launch::async, [&] { return flags.wait_if_paused().has_value(); });
    ASSERT_TRUE(flags.resume());
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready) << "round " << round;
    EXPECT_TRUE(waiter.get());
  }
  flags.end_job();
}

// Builds an App in a temporary folder with the commands registered and records every download
// event. The client pointer is set only by the factory that script() installs, so it stays null
// while no job asks for an HTTP client.
struct StartFixture : ::testing::Test {
  testing::TempDir dir{"start"};
  app::App app{testing::test_context(dir.path())};
  // Folder under the app directory that start_download accepts as a target; the refusal cases show
  // that a folder outside it is rejected.
  fs::path managed = dir / "app" / "Cataclysm";
  // RefusalsStartNothing relies on this staying null to prove no client was built.
  FakeHttpClient* client = nullptr;  // owned by the job once made
  std::mutex mutex;
  std::vector<Json> events;

  void SetUp() override {
    app::register_commands(app);
    // Retry pauses become no-ops so the tests never wait in real time.
    app.download_timing.sleep = [](std::chrono::milliseconds) {};
    // Events arrive from the job's thread while the test thread reads them, hence the mutex. Only
    // download-progress events are expected.
    app.events.subscribe([this](const std::string& name, const Json& payload) {
      EXPECT_EQ(name, "download-progress");
      std::lock_guard lock(mutex);
      events.push_back(payload);
    });
  }
  // The lambda captures the deque by value, so every client it makes gets its own copy of the
  // script after this call returns. It also checks that the job asks for a 20 s connect timeout.
  void script(std::deque<ScriptedAnswer> answers) {
    app.make_http_client = [this, answers](const platform::HttpClientOptions& o)
        -> std::expected<std::unique_ptr<platform::HttpClient>, std::string> {
      EXPECT_EQ(o.connect_timeout, 20s);
      auto c = std::make_unique<FakeHttpClient>();
      c->script = answers;
      client = c.get();
      return c;
    };
  }
  // Goes through the bridge by command name, so argument decoding errors come back as the bridge's
  // "invalid args" text.
  Result<Json> start(const std::string& target, Json files) {
    return app.bridge.call_and_wait("start_download", {{"targetDir", target}, {"files", files}});
  }
  // The job is inside the transfer once its first progress event is out.
  void wait_for_first_event() {
    // Polls up to 1000 times at 5 ms, about 5 s, before failing. The lock is held only for the
    // check, so the job's callback is not blocked during the sleep.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(mutex);
        if (!events.empty()) return;
      }
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "no event";
  }
  static Json one(const std::string& path) { return Json::array({{{"path", path}, {"url", "http://h/" + path}}}); }
};

// Each bad request must fail with its exact text and leave no trace: no running job, no client
// built and no events. The three control commands must still report that nothing is running. The
// cases are an empty list, a relative target, a target outside the managed folder, entries with a
// missing, non-string or non-boolean member, and an object where an array belongs.
TEST_F(StartFixture, RefusalsStartNothing) {
  // Empty script: if a refusal slipped through and built a client, client would no longer be null.
  script({});
  const std::string outside = path_to_utf8(dir / "elsewhere");
  struct Case {
    std::string target;
    Json files;
    std::string error;
  };
  const std::vector<Case> cases = {
      {path_to_utf8(managed), Json::array(), "No hay archivos para descargar."},
      {"relativa/carpeta", one("a"), "La ruta debe ser absoluta."},
      {outside, one("a"),
       "La carpeta " + outside + " esta fuera del launcher: solo se descargan/reparan los clientes gestionados."},
      {path_to_utf8(managed), Json::array({{{"path", "a"}}}),
       "invalid args `files` for command `start_download`: missing field `url`"},
      {path_to_utf8(managed), Json::array({{{"path", "a"}, {"url", 3}}}),
       "invalid args `files` for command `start_download`: invalid type: integer `3`, expected a string"},
      {path_to_utf8(managed), Json::array({{{"path", "a"}, {"url", "u"}, {"force", "yes"}}}),
       "invalid args `files` for command `start_download`: invalid type: string \"yes\", expected a boolean"},
      {path_to_utf8(managed), Json::object(),
       "invalid args `files` for command `start_download`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = start(c.target, c.files);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(app.downloads.running());
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(events.empty());
  for (const char* control : {"pause_download", "resume_download", "cancel_download"})
    EXPECT_EQ(app.bridge.call_and_wait(control, Json::object()).error(), "No hay ninguna descarga en curso.");
}

// The factory's error text comes back from start_download unchanged. The flags that try_start set
// must be cleared again, or every later start would be refused.
TEST_F(StartFixture, ClientThatCannotBeBuiltClearsTheFlags) {
  app.make_http_client = [](const platform::HttpClientOptions&)
      -> std::expected<std::unique_ptr<platform::HttpClient>, std::string> { return std::unexpected("sin TLS"); };
  auto r = start(path_to_utf8(managed), one("a"));
  EXPECT_EQ(r.error(), "sin TLS");
  EXPECT_FALSE(app.downloads.running());
  EXPECT_FALSE(app.downloads.active());
  EXPECT_FALSE(app.downloads.paused());
}

// Holds the first job inside its transfer, then checks that a second start is refused without
// disturbing it. Only a.bin is written and b.bin never appears. The last event is the finish, and
// afterwards cancel finds nothing running.
TEST_F(StartFixture, SecondStartWhileOneRunsLeavesItAlone) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  // Status 200, two chunks "abc" and "def", announced length 6.
  auto first = ScriptedAnswer::ok(200, {"abc", "def"}, 6);
  // Chunk 0 goes through, then the job blocks before chunk 1 until release is set. A shared_future
  // is used because std::function needs a copyable lambda.
  first.before_chunk = [gate](std::size_t i) {
    if (i == 1) gate.wait();
  };
  script({first});
  ASSERT_TRUE(start(path_to_utf8(managed), one("a.bin")));
  EXPECT_TRUE(app.downloads.active());
  // Ensures the job is inside the transfer, so the second start meets a running download.
  wait_for_first_event();
  auto second = start(path_to_utf8(managed), one("b.bin"));
  EXPECT_EQ(second.error(), "Ya hay una descarga en curso.");
  EXPECT_TRUE(app.bridge.call_and_wait("resume_download", Json::object()));  // no pause: nothing changes
  release.set_value();
  // Reads the file and the flags only after the job's work on the runtime has finished.
  app.runtime.wait_idle();
  EXPECT_EQ(testing::read_text(managed / "a.bin"), "abcdef");
  EXPECT_FALSE(fs::exists(managed / "b.bin"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["filePath"], "Descarga finalizada");
  EXPECT_FALSE(app.downloads.running());
  EXPECT_FALSE(app.downloads.active());
  EXPECT_EQ(app.bridge.call_and_wait("cancel_download", Json::object()).error(), "No hay ninguna descarga en curso.");
}

// Pauses while the job is blocked before chunk 1, then opens the gate; the 100 ms sleep lets the
// job reach its pause point. Cancel must then wake it. The result is exactly two events: the first
// chunk's progress, then a done event carrying the cancel error. The first chunk stays in
// a.bin.part and paused is cleared.
TEST_F(StartFixture, PauseThenCancelThroughTheCommands) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto first = ScriptedAnswer::ok(200, {"abc", "def"}, 6);
  first.before_chunk = [gate](std::size_t i) {
    if (i == 1) gate.wait();
  };
  script({first});
  ASSERT_TRUE(start(path_to_utf8(managed), one("a.bin")));
  wait_for_first_event();
  ASSERT_TRUE(app.bridge.call_and_wait("pause_download", Json::object()));
  release.set_value();
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(app.bridge.call_and_wait("cancel_download", Json::object()));
  app.runtime.wait_idle();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["error"], "Descarga cancelada por el usuario.");
  EXPECT_EQ(events[1]["done"], true);
  EXPECT_EQ(testing::read_text(managed / "a.bin.part"), "abc");
  EXPECT_FALSE(app.downloads.paused());
}

// The App lives in an inner scope, so its destruction ends the runtime while the job waits paused.
TEST(DownloadShutdown, APausedDownloadIsCancelledWhenTheLauncherEnds) {
  // The job sleeps on the pause; the ending runtime must wake it rather than wait for a resume
  // that will never come.
  testing::TempDir dir{"shutdown"};
  const fs::path managed = dir / "app" / "Cataclysm";
  std::mutex mutex;
  std::vector<Json> events;
  {
    app::App app{testing::test_context(dir.path())};
    app::register_commands(app);
    app.download_timing.sleep = [](std::chrono::milliseconds) {};
    app.events.subscribe([&](const std::string&, const Json& payload) {
      std::lock_guard lock(mutex);
      events.push_back(payload);
    });
    std::promise<void> release;
    auto gate = release.get_future().share();
    app.make_http_client = [gate](const platform::HttpClientOptions&)
        -> std::expected<std::unique_ptr<platform::HttpClient>, std::string> {
      auto answer = ScriptedAnswer::ok(200, {"abc", "def"}, 6);
      answer.before_chunk = [gate](std::size_t i) {
        if (i == 1) gate.wait();
      };
      auto c = std::make_unique<FakeHttpClient>();
      c->script = {answer};
      return c;
    };
    ASSERT_TRUE(app.bridge.call_and_wait(
        "start_download", {{"targetDir", path_to_utf8(managed)},
                           {"files", Json::array({{{"path", "a.bin"}, {"url", "http://h/a.bin"}}})}}));
    ASSERT_TRUE(app.bridge.call_and_wait("pause_download", Json::object()));
    release.set_value();  // the job goes on to its pause, before the file or after a chunk
  }  // the launcher ends here, with the job paused
  // By this point the App and its runtime are gone, so events holds everything the job emitted.
  // The last event must be the cancel error, and no finished a.bin may exist.
  std::lock_guard lock(mutex);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["error"], "Descarga cancelada por el usuario.");
  EXPECT_FALSE(fs::exists(managed / "a.bin"));
}

}  // namespace
}  // namespace ironvale
