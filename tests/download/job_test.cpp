// The job against a scripted client: exact event sequences, retries, resume rules, cancel.
#include <gtest/gtest.h>

#include <thread>

#include "files/file_rules.h"
#include "download/job.h"
#include "fake_http.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace download {
// Lets gtest print a DownloadProgress as its JSON text in failure messages. It must sit in
// namespace download so that argument-dependent lookup finds it.
void PrintTo(const DownloadProgress& p, std::ostream* os) { *os << to_json_text(to_json(p)); }
}  // namespace download
namespace {

using download::DownloadFile;
using download::DownloadProgress;
using platform::HttpErrorKind;
using testing::FakeHttpClient;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Arguments follow member order: current file, total files, path text, downloaded bytes, total
// bytes, done, error.
DownloadProgress ev(std::uint64_t cur, std::uint64_t tot, std::string path, std::uint64_t dl, std::uint64_t tb,
                    bool done = false, std::optional<std::string> error = std::nullopt) {
  return {cur, tot, std::move(path), dl, tb, done, std::move(error)};
}


// Runs download_job on the test thread with a fake clock and recorded sleeps. The clock starts at
// 1 h and moves only when a test advances it. forgets counts calls of the environment's fourth
// member.
struct JobFixture : ::testing::Test {
  testing::TempDir dir{"job"};
  fs::path target = dir / "Cliente";
  download::DownloadFlags flags;
  FakeHttpClient client;
  std::mutex events_mutex;
  std::vector<DownloadProgress> events;
  std::vector<std::chrono::milliseconds> sleeps;
  Clock::time_point now = Clock::time_point(1h);
  int forgets = 0;

  download::JobEnvironment env() {
    download::DownloadTiming timing;
    timing.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    timing.now = [this] { return now; };
    // Much shorter than the real 60 s stall limit.
    timing.stall_limit = 5s;
    return download::JobEnvironment{flags, client,
                                    [this](const DownloadProgress& p) {
                                      std::lock_guard lock(events_mutex);
                                      events.push_back(p);
                                    },
                                    [this] { ++forgets; }, timing, "mediafire.com"};
  }
  // Sets the flags the way the start command does, then runs the whole job synchronously. ASSERT
  // inside this void helper only returns from run.
  void run(const std::vector<DownloadFile>& files) {
    ASSERT_TRUE(flags.try_start());
    flags.begin_job();
    auto e = env();
    download::download_job(e, target, files);
  }
  std::size_t event_count() {
    std::lock_guard lock(events_mutex);
    return events.size();
  }
};

// Pins the JSON of each event kind: seven members in a fixed order. retrying puts "(attempt/5)" in
// the text with a total of 0, while stream_retrying keeps the total. file_done reports the
// downloaded count as the total, and a zero-size file becomes 1 of 1. skipped and finished also
// report 1 of 1. failed is done, with zero counts and the error.
TEST(DownloadProgressJson, AllSevenMembersInOrder) {
  namespace ev = download::events;
  const std::vector<std::pair<DownloadProgress, std::string>> cases = {
      {ev::resolving(2, 3, "Data/a.mpq"),
       R"J({"currentFile":2,"totalFiles":3,"filePath":"Resolviendo enlace de Data/a.mpq","downloadedBytes":0,"totalBytes":0,"done":false,"error":null})J"},
      {ev::retrying(1, 3, "a", 2, 77),
       R"J({"currentFile":1,"totalFiles":3,"filePath":"Reintentando a (2/5)","downloadedBytes":77,"totalBytes":0,"done":false,"error":null})J"},
      {ev::stream_retrying(1, 3, "a", 3, 90, 120),
       R"J({"currentFile":1,"totalFiles":3,"filePath":"Reintentando a (3/5)","downloadedBytes":90,"totalBytes":120,"done":false,"error":null})J"},
      {ev::progress(1, 3, "a", 5, 0),
       R"J({"currentFile":1,"totalFiles":3,"filePath":"a","downloadedBytes":5,"totalBytes":0,"done":false,"error":null})J"},
      {ev::file_done(1, 3, "a", 5, 0),
       R"J({"currentFile":1,"totalFiles":3,"filePath":"a","downloadedBytes":5,"totalBytes":5,"done":false,"error":null})J"},
      {ev::file_done(1, 3, "vacio", 0, 0),
       R"J({"currentFile":1,"totalFiles":3,"filePath":"vacio","downloadedBytes":1,"totalBytes":1,"done":false,"error":null})J"},
      {ev::file_skipped(3, 3, "a"),
       R"J({"currentFile":3,"totalFiles":3,"filePath":"a","downloadedBytes":1,"totalBytes":1,"done":false,"error":null})J"},
      {ev::failed(2, 3, "b", "HTTP 404 Not Found"),
       R"J({"currentFile":2,"totalFiles":3,"filePath":"b","downloadedBytes":0,"totalBytes":0,"done":true,"error":"HTTP 404 Not Found"})J"},
      {ev::finished(3),
       R"J({"currentFile":3,"totalFiles":3,"filePath":"Descarga finalizada","downloadedBytes":1,"totalBytes":1,"done":true,"error":null})J"},
  };
  for (const auto& [p, text] : cases) EXPECT_EQ(to_json_text(download::to_json(p)), text);
}

// retry_pause doubles from 600 ms with each attempt and is capped at 8000 ms. Attempt 5 would be
// 600 × 16 = 9600 ms, so it gets 8000. content_range_starts_at accepts only a range that starts
// exactly at the offset, with any total or *, and compares the unit case-insensitively.
TEST(DownloadRules, RetryPausesAndContentRange) {
  EXPECT_EQ(download::retry_pause(1), 600ms);
  EXPECT_EQ(download::retry_pause(2), 1200ms);
  EXPECT_EQ(download::retry_pause(3), 2400ms);
  EXPECT_EQ(download::retry_pause(4), 4800ms);
  EXPECT_EQ(download::retry_pause(5), 8000ms);
  EXPECT_EQ(download::retry_pause(9), 8000ms);
  const std::vector<std::tuple<std::string, std::uint64_t, bool>> ranges = {
      {"bytes 100-199/200", 100, true}, {"bytes 100-199/*", 100, true}, {"bytes 0-199/200", 100, false},
      {"bytes 101-199/200", 100, false}, {"", 100, false},              {"bytes */200", 100, false},
      {"items 100-199/200", 100, false}, {"bytes 100", 100, false},     {"BYTES 100-199/200", 100, true},
  };
  for (const auto& [text, offset, want] : ranges)
    EXPECT_EQ(download::content_range_starts_at(text, offset), want) << text;
}

// The 20 s connect timeout pinned here is also what StartFixture's factory checks.
TEST(DownloadRules, ClientSettings) {
  const auto o = download::download_client_options();
  EXPECT_EQ(o.connect_timeout, 20s);
  EXPECT_EQ(o.max_idle_connections_per_host, 4);
  EXPECT_FALSE(o.user_agent);
  EXPECT_FALSE(o.decompress);
  EXPECT_FALSE(o.total_timeout);
  EXPECT_EQ(download::DownloadTiming::real().stall_limit, 60s);
  EXPECT_EQ(download::DownloadTiming::real().progress_interval, 140ms);
}

// Two 503 answers are retried after 600 and 1200 ms pauses, and the third attempt streams. The
// events are two retrying events numbered 2/5 and 3/5, progress at 3 and 6 of 6, file_done at 6 of
// 6, and the finish. No .part file remains.
TEST_F(JobFixture, TwoUnavailableAnswersThenSuccess) {
  client.script = {ScriptedAnswer::status(503), ScriptedAnswer::status(503),
                   ScriptedAnswer::ok(200, {"abc", "def"}, 6)};
  run({{"Data/a.bin", "http://h/a", false}});
  const std::vector<DownloadProgress> want = {
      ev(1, 1, "Reintentando Data/a.bin (2/5)", 0, 0), ev(1, 1, "Reintentando Data/a.bin (3/5)", 0, 0),
      ev(1, 1, "Data/a.bin", 3, 6),                    ev(1, 1, "Data/a.bin", 6, 6),
      ev(1, 1, "Data/a.bin", 6, 6),                    ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{600ms, 1200ms}));
  EXPECT_EQ(testing::read_text(target / "Data/a.bin"), "abcdef");
  EXPECT_FALSE(fs::exists(target / "Data/a.bin.part"));
  EXPECT_EQ(forgets, 2);
  EXPECT_FALSE(flags.running());
  EXPECT_FALSE(flags.active());
}

// Five 503 answers use all five attempts with four pauses. 404 fails at once. 429 is retried once,
// then 403 fails. 416 without a part file is an ordinary bad status. The event count equals the
// request count: one retrying event per retried attempt plus the final failure.
TEST_F(JobFixture, StatusFailures) {
  struct Case {
    std::vector<int> statuses;
    std::string error;
    std::size_t requests;
    std::vector<std::chrono::milliseconds> pauses;
  };
  const std::vector<Case> cases = {
      {{503, 503, 503, 503, 503}, "HTTP 503 Service Unavailable", 5, {600ms, 1200ms, 2400ms, 4800ms}},
      {{404}, "HTTP 404 Not Found", 1, {}},
      {{429, 403}, "HTTP 403 Forbidden", 2, {600ms}},
      {{416}, "HTTP 416 Range Not Satisfiable", 1, {}},  // no partial file: an ordinary bad status
  };
  for (const auto& c : cases) {
    // run calls try_start again, which works only because the previous job cleared the flags when
    // it ended.
    client = {};
    events.clear();
    sleeps.clear();
    for (int s : c.statuses) client.script.push_back(ScriptedAnswer::status(s));
    run({{"a.bin", "http://h/a", false}});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), ev(1, 1, "a.bin", 0, 0, true, c.error));
    EXPECT_EQ(client.sent.size(), c.requests);
    EXPECT_EQ(sleeps, c.pauses);
    EXPECT_EQ(events.size(), c.requests);  // one retrying event per retried attempt, then failed
  }
}

// The 3145728-byte part makes the job send bytes=3145728-. A 206 whose Content-Range starts at
// that offset is appended, so the first event already counts 3145728 + 8 = 3145736 of 3145736.
TEST_F(JobFixture, ResumesFromThePartFileWithMatchingPartialContent) {
  const std::string old(3145728, 'x');
  testing::write_text(target / "Data/common.mpq.part", old);
  client.script = {ScriptedAnswer::ok(206, {"12345678"}, 8, "bytes 3145728-3145735/3145736")};
  run({{"Data/common.mpq", "http://h/c", false}});
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0].header("Range"), "bytes=3145728-");
  EXPECT_EQ(events.front(), ev(1, 1, "Data/common.mpq", 3145736, 3145736));
  EXPECT_EQ(testing::read_text(target / "Data/common.mpq"), old + "12345678");
}

// The part holds 11 bytes, so each request asks for bytes=11-. A 200, a 206 starting at byte 0 or
// a 206 without a range cannot continue it. The part is dropped and "fresh" becomes the whole
// file, reported as 5 of 5.
TEST_F(JobFixture, AnswersThatDoNotContinueThePartStartOver) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
  };
  const std::vector<Case> cases = {
      {"full answer", ScriptedAnswer::ok(200, {"fresh"}, 5)},
      {"partial answer from elsewhere", ScriptedAnswer::ok(206, {"fresh"}, 5, "bytes 0-4/5")},
      {"partial answer without range", ScriptedAnswer::ok(206, {"fresh"}, 5)},
  };
  for (const auto& c : cases) {
    events.clear();
    client = {};
    fs::remove_all(target);
    testing::write_text(target / "a.bin.part", "stale-bytes");
    client.script = {c.answer};
    run({{"a.bin", "http://h/a", false}});
    EXPECT_EQ(client.sent[0].header("Range"), "bytes=11-") << c.what;
    EXPECT_EQ(testing::read_text(target / "a.bin"), "fresh") << c.what;
    EXPECT_EQ(events.front(), ev(1, 1, "a.bin", 5, 5)) << c.what;
  }
}

// A 416 answer to a Range request means the part cannot be continued. The part is deleted and the
// next request goes out at once without a Range header, with no pause and no retrying event.
TEST_F(JobFixture, RangeNotSatisfiableDropsThePartAndRetriesAtOnce) {
  testing::write_text(target / "a.bin.part", "0123456789");
  client.script = {ScriptedAnswer::status(416), ScriptedAnswer::ok(200, {"whole"}, 5)};
  run({{"a.bin", "http://h/a", false}});
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0].header("Range"), "bytes=10-");
  EXPECT_EQ(client.sent[1].header("Range"), "");
  EXPECT_TRUE(sleeps.empty());
  const std::vector<DownloadProgress> want = {ev(1, 1, "a.bin", 5, 5), ev(1, 1, "a.bin", 5, 5),
                                              ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
  EXPECT_EQ(testing::read_text(target / "a.bin"), "whole");
}

// The connection fails after 4 of 10 bytes. After a 600 ms pause the retry asks for bytes=4-, and
// the 206 for bytes 4-9 completes the file.
TEST_F(JobFixture, BodyFailureResumesFromWhatWasWritten) {
  auto first = ScriptedAnswer::ok(200, {"abcd"}, 10);
  first.error_after_chunks = platform::HttpError{HttpErrorKind::receive, "conexion cortada"};
  client.script = {first, ScriptedAnswer::ok(206, {"efghij"}, 6, "bytes 4-9/10")};
  run({{"a.bin", "http://h/a", false}});
  EXPECT_EQ(client.sent[1].header("Range"), "bytes=4-");
  const std::vector<DownloadProgress> want = {
      ev(1, 1, "a.bin", 4, 10), ev(1, 1, "Reintentando a.bin (2/5)", 4, 10), ev(1, 1, "a.bin", 10, 10),
      ev(1, 1, "a.bin", 10, 10), ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{600ms}));
  EXPECT_EQ(testing::read_text(target / "a.bin"), "abcdefghij");
}

// A 4-byte body against an announced 10 counts as broken, so the retry resumes at byte 4. In the
// second half, five 200 answers of 2 bytes each restart the file every time and use up the
// attempts. The error reports 2 of 10 bytes, and no final file is made.
TEST_F(JobFixture, BodyShorterThanAnnouncedIsABrokenTransfer) {
  // The client reports success although the connection ended early.
  client.script = {ScriptedAnswer::ok(200, {"abcd"}, 10), ScriptedAnswer::ok(206, {"efghij"}, 6, "bytes 4-9/10")};
  run({{"a.bin", "http://h/a", false}});
  EXPECT_EQ(client.sent[1].header("Range"), "bytes=4-");
  EXPECT_EQ(events[1], ev(1, 1, "Reintentando a.bin (2/5)", 4, 10));
  EXPECT_EQ(testing::read_text(target / "a.bin"), "abcdefghij");
  client = {};
  events.clear();
  fs::remove_all(target);
  for (int k = 0; k < 5; ++k) client.script.push_back(ScriptedAnswer::ok(200, {"ab"}, 10));
  run({{"a.bin", "http://h/a", false}});
  EXPECT_EQ(events.back(), ev(1, 1, "a.bin", 0, 0, true,
                              "La conexion se cerro antes de terminar el archivo (2 de 10 bytes)."));
  EXPECT_FALSE(fs::exists(target / "a.bin"));
}

// connect, timeout, send and receive errors are retried up to the five-request limit. invalid_url
// and too_many_redirects fail on the first request. other fails after the one connect retry. The
// final event carries the client's error text unchanged.
TEST_F(JobFixture, RequestErrors) {
  struct Case {
    std::vector<HttpErrorKind> kinds;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {{HttpErrorKind::connect, HttpErrorKind::timeout, HttpErrorKind::send, HttpErrorKind::receive,
        HttpErrorKind::connect},
       5},
      {{HttpErrorKind::invalid_url}, 1},
      {{HttpErrorKind::too_many_redirects}, 1},
      {{HttpErrorKind::connect, HttpErrorKind::other}, 2},
  };
  for (const auto& c : cases) {
    client = {};
    events.clear();
    for (auto k : c.kinds) client.script.push_back(ScriptedAnswer::error(k, "fallo de red"));
    run({{"a.bin", "http://h/a", false}});
    EXPECT_EQ(client.sent.size(), c.requests);
    ASSERT_EQ(events.size(), c.requests);
    for (std::size_t k = 0; k + 1 < events.size(); ++k)
      EXPECT_EQ(events[k], ev(1, 1, "Reintentando a.bin (" + std::to_string(k + 2) + "/5)", 0, 0));
    EXPECT_EQ(events.back(), ev(1, 1, "a.bin", 0, 0, true, "fallo de red"));
  }
}

// keep.bin exists and is not forced: it is skipped with a 1 of 1 event and its stale part is
// removed. forced.bin is replaced even though it is marked read-only. The zero-size empty.bin is
// fetched again, so an empty file does not count as present. That gives two requests in all.
TEST_F(JobFixture, ExistingFilesAreSkippedUnlessForced) {
  testing::write_text(target / "keep.bin", "old");
  testing::write_text(target / "keep.bin.part", "stale");
  testing::write_text(target / "forced.bin", "old");
  ASSERT_FALSE(platform::set_readonly_attribute(target / "forced.bin", true));
  testing::write_text(target / "empty.bin", "");
  client.script = {ScriptedAnswer::ok(200, {"new!"}, 4), ScriptedAnswer::ok(200, {"full"}, 4)};
  run({{"keep.bin", "http://h/k", false}, {"forced.bin", "http://h/f", true}, {"empty.bin", "http://h/e", false}});
  EXPECT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(events.front(), ev(1, 3, "keep.bin", 1, 1));
  EXPECT_FALSE(fs::exists(target / "keep.bin.part"));
  EXPECT_EQ(testing::read_text(target / "keep.bin"), "old");
  EXPECT_EQ(testing::read_text(target / "forced.bin"), "new!");
  EXPECT_EQ(testing::read_text(target / "empty.bin"), "full");
  EXPECT_EQ(events.back(), ev(3, 3, "Descarga finalizada", 1, 1, true));
}

// A skipped single file yields its 1 of 1 event and the finish, with no request.
TEST_F(JobFixture, OneExistingFileGivesExactlyTwoEvents) {
  testing::write_text(target / "a.bin", "x");
  run({{"a.bin", "http://h/a", false}});
  const std::vector<DownloadProgress> want = {ev(1, 1, "a.bin", 1, 1), ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
  EXPECT_TRUE(client.sent.empty());
}

// Each unsafe path (parent, drive, absolute or dot-prefixed) stops the job at file 2 of 3 with the
// path in the error. The first file is already written, and c.bin is never requested.
TEST_F(JobFixture, UnsafePathStopsTheJobAtThatFile) {
  for (const char* bad : {"../x", "C:/x", "/abs", "./x"}) {
    client = {};
    events.clear();
    fs::remove_all(target);
    client.script = {ScriptedAnswer::ok(200, {"one"}, 3)};
    run({{"a.bin", "http://h/a", false}, {bad, "http://h/x", false}, {"c.bin", "http://h/c", false}});
    EXPECT_EQ(events.back(), ev(2, 3, bad, 0, 0, true, std::string("Ruta insegura en manifest: ") + bad));
    EXPECT_EQ(testing::read_text(target / "a.bin"), "one");
    EXPECT_EQ(client.sent.size(), 1u);
    EXPECT_FALSE(flags.running());
  }
}

// Without an announced length, progress events are spaced by the clock, and the final file_done
// event reports the real total.
TEST_F(JobFixture, ProgressIsThrottledWhenNoLengthIsKnown) {
  auto a = ScriptedAnswer::ok(200, {"a", "b", "c", "d", "e", "f", "g"}, std::nullopt);
  // The fake clock advances 50 ms before every chunk except the first.
  a.before_chunk = [this](std::size_t i) {
    if (i > 0) now += 50ms;
  };
  client.script = {a};
  run({{"a.bin", "http://h/a", false}});
  // Chunks at 0, 50, ..., 300 ms: events at 0, 150 and 300 ms; totalBytes stays 0.
  const std::vector<DownloadProgress> want = {ev(1, 1, "a.bin", 1, 0), ev(1, 1, "a.bin", 4, 0),
                                              ev(1, 1, "a.bin", 7, 0), ev(1, 1, "a.bin", 7, 7),
                                              ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
}

// Cancelling before chunk 1 ends the job after 3 of 6 bytes. The done event carries the cancel
// error with zero counts, and b.bin is never started. a.bin.part keeps the three bytes and the
// flags are cleared.
TEST_F(JobFixture, CancelBetweenChunksKeepsThePartAndReportsIt) {
  auto a = ScriptedAnswer::ok(200, {"abc", "def"}, 6);
  a.before_chunk = [this](std::size_t i) {
    if (i == 1) {
      ASSERT_TRUE(flags.cancel());
    }
  };
  client.script = {a};
  run({{"a.bin", "http://h/a", false}, {"b.bin", "http://h/b", false}});
  const std::vector<DownloadProgress> want = {ev(1, 2, "a.bin", 3, 6),
                                              ev(1, 2, "a.bin", 0, 0, true, "Descarga cancelada por el usuario.")};
  EXPECT_EQ(events, want);
  EXPECT_EQ(testing::read_text(target / "a.bin.part"), "abc");
  EXPECT_FALSE(fs::exists(target / "a.bin"));
  EXPECT_FALSE(flags.running());
  EXPECT_FALSE(flags.paused());
}

// The hook pauses before chunk 1, so the job holds at its next wait point. Another thread checks
// that no event went out during 150 ms, then resumes. The thread object outlives the hook and is
// joined after run.
TEST_F(JobFixture, PauseHoldsTheTransferUntilResume) {
  auto a = ScriptedAnswer::ok(200, {"abc", "def"}, 6);
  std::thread resumer;
  a.before_chunk = [&](std::size_t i) {
    if (i != 1) return;
    ASSERT_TRUE(flags.pause());
    resumer = std::thread([&] {
      std::this_thread::sleep_for(150ms);
      EXPECT_EQ(event_count(), 1u);  // nothing while paused
      EXPECT_TRUE(flags.resume());
    });
  };
  client.script = {a};
  run({{"a.bin", "http://h/a", false}});
  resumer.join();
  const std::vector<DownloadProgress> want = {ev(1, 1, "a.bin", 3, 6), ev(1, 1, "a.bin", 6, 6),
                                              ev(1, 1, "a.bin", 6, 6), ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
}

// The pause is set before the job starts, so the job waits before its first file. The cancel from
// another thread ends it with one event and no request. The rest checks that the next job starts
// unpaused and uncancelled.
TEST_F(JobFixture, CancelWhilePausedBeforeAFile) {
  ASSERT_TRUE(flags.try_start());
  flags.begin_job();
  ASSERT_TRUE(flags.pause());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(flags.cancel());
  });
  auto e = env();
  download::download_job(e, target, {{"a.bin", "http://h/a", false}});
  canceller.join();
  const std::vector<DownloadProgress> want = {ev(1, 1, "a.bin", 0, 0, true, "Descarga cancelada por el usuario.")};
  EXPECT_EQ(events, want);
  EXPECT_TRUE(client.sent.empty());
  // The next job starts unpaused and uncancelled.
  ASSERT_TRUE(flags.try_start());
  flags.begin_job();
  EXPECT_FALSE(flags.paused());
  EXPECT_FALSE(flags.cancel_requested());
  EXPECT_TRUE(flags.wait_if_paused());
  flags.end_job();
}

// A regular file sits where a folder is needed, so the job fails on file 1. The test recreates the
// same error_code to build the expected text with describe_write_error.
TEST_F(JobFixture, FolderThatCannotBeCreated) {
  testing::write_text(target / "blocker", "a file where a folder should be");
  run({{"blocker/x.bin", "http://h/x", false}});
  std::error_code ec;
  fs::create_directories(target / "blocker", ec);
  ASSERT_TRUE(ec);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], ev(1, 1, "blocker/x.bin", 0, 0, true, download::describe_write_error(target / "blocker", ec)));
}

// A 0-length body produces an empty file, reported as 1 of 1 under file_done's zero-size rule.
TEST_F(JobFixture, EmptyBodyMakesAnEmptyFile) {
  client.script = {ScriptedAnswer::ok(200, {}, 0)};
  run({{"vacio.txt", "http://h/v", false}});
  const std::vector<DownloadProgress> want = {ev(1, 1, "vacio.txt", 1, 1), ev(1, 1, "Descarga finalizada", 1, 1, true)};
  EXPECT_EQ(events, want);
  EXPECT_TRUE(fs::exists(target / "vacio.txt"));
  EXPECT_EQ(fs::file_size(target / "vacio.txt"), 0u);
}

}  // namespace
}  // namespace ironvale
